#pragma once

#include <map>
#include <string>
#include <vector>

namespace core {

// Variant label -> executable file name, ordered by label.
using ClientMap = std::map<std::string, std::string>;

// The publisher's branding and update server. Read-only once booted.
struct LauncherConfig {
    std::string websiteUrl;
    std::string wikiUrl;
    std::string discordInvite;
    std::string updaterUrl;
    std::string facebookUrl;
    std::string twitterUrl;
    std::string twitchUrl;
    std::string youtubeUrl;
    std::string background = "background.png";
    std::map<std::string, ClientMap> clients;  // OS key -> variants
    // Ed25519 public keys (base64) whose signature server documents need; none: no signatures.
    std::vector<std::string> trustedKeys;
};

// The name shown in messages, also when the built-in document is in use.
inline constexpr const char* kConfigFileName = "launcher-config.json";

// The file beside the executable when it is a JSON object, else the built-in document.
LauncherConfig loadLauncherConfig();
// False (config untouched) unless text is JSON with an object at the top.
bool parseLauncherConfig(const std::string& text, LauncherConfig& config);
bool loadConfigFile(const std::string& path, LauncherConfig& config);

// Throws std::runtime_error carrying the localised message when the configuration is unusable.
void validate(const LauncherConfig& config);

const ClientMap& clientsForThisOs(const LauncherConfig& config);
// label when this OS offers it, else the first label, else empty.
std::string resolveClientLabel(const LauncherConfig& config, const std::string& label);

}  // namespace core
