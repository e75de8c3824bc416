#include "core/launcher_config.h"

#include <cctype>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "assets/embedded.h"
#include "base/file_util.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/json_document.h"
#include "core/localisation.h"
#include "platform/os.h"

namespace core {

using nlohmann::json;

namespace {
// A configuration is a few kilobytes; a larger file beside the program is not one.
constexpr std::uint64_t kMaxConfigFileBytes = 1048576;
}  // namespace

bool parseLauncherConfig(const std::string& text, LauncherConfig& config) {
    json doc = parseJsonDocument(text);
    if (!doc.is_object()) return false;
    auto str = [&](const char* key) {
        auto it = doc.find(key);
        return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    config.updaterUrl = str("UPDATER_URL");
    config.websiteUrl = str("WEBSITE_URL");
    config.wikiUrl = str("WIKI_URL");
    config.discordInvite = str("DISCORD_INVITE");
    config.facebookUrl = str("FACEBOOK_URL");
    config.twitterUrl = str("TWITTER_URL");
    config.twitchUrl = str("TWITCH_URL");
    config.youtubeUrl = str("YOUTUBE_URL");
    if (std::string bg = str("BACKGROUND"); !bg.empty()) config.background = bg;
    config.clients.clear();
    if (auto it = doc.find("CLIENTS"); it != doc.end() && it->is_object()) {
        for (const auto& [os, variants] : it->items()) {
            if (!variants.is_object()) continue;
            ClientMap map;
            for (const auto& [label, exe] : variants.items()) {
                if (exe.is_string()) map[label] = exe.get<std::string>();
            }
            if (!map.empty()) config.clients[os] = std::move(map);
        }
    }
    config.trustedKeys.clear();
    if (auto it = doc.find("TRUSTED_KEYS"); it != doc.end() && it->is_array()) {
        for (const auto& key : *it) {
            if (key.is_string()) config.trustedKeys.push_back(key.get<std::string>());
        }
    }
    return true;
}

bool loadConfigFile(const std::string& path, LauncherConfig& config) {
    std::string text;
    if (!readTextFile(path, text, kMaxConfigFileBytes)) return false;
    if (parseLauncherConfig(text, config)) return true;
    logWarn("ignoring " + path + ": invalid JSON, using embedded config");
    return false;
}

LauncherConfig loadLauncherConfig() {
    LauncherConfig config;
    if (loadConfigFile(configOverridePath(), config)) return config;
    parseLauncherConfig(std::string(embeddedLauncherConfig().text()), config);
    return config;
}

void validate(const LauncherConfig& config) {
    std::string keys;
    if (config.updaterUrl.empty()) keys = "UPDATER_URL";
    if (config.clients.empty()) keys += keys.empty() ? "CLIENTS" : ", CLIENTS";
    if (!keys.empty()) {
        throw std::runtime_error(
            tr("configMissingKeys", {{"file", kConfigFileName}, {"keys", keys}}) + "\n" +
            tr("configFixHint", {{"file", kConfigFileName}}));
    }
    if (clientsForThisOs(config).empty()) {
        throw std::runtime_error(
            tr("configNoOsClients", {{"file", kConfigFileName}, {"os", platform::osConfigKey}}));
    }
    std::string scheme = config.updaterUrl.substr(0, 8);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "https://") {
        throw std::runtime_error(tr("configUpdaterNotHttps", {{"file", kConfigFileName}}));
    }
}

const ClientMap& clientsForThisOs(const LauncherConfig& config) {
    static const ClientMap empty;
    auto it = config.clients.find(platform::osConfigKey);
    return it == config.clients.end() ? empty : it->second;
}

std::string resolveClientLabel(const LauncherConfig& config, const std::string& label) {
    const ClientMap& clients = clientsForThisOs(config);
    if (clients.count(label)) return label;
    return clients.empty() ? std::string() : clients.begin()->first;
}

}  // namespace core
