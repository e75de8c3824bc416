#pragma once

#include <cstdint>
#include <string>

// Everything the launcher asks of the update server, in one place. Every URL is relative to
// the configuration's UPDATER_URL (no trailing slash); every request is a plain HTTPS GET.
namespace core {

// The client manifest of this OS (JSON, 30 s).
std::string clientManifestUrl(const std::string& updaterUrl);
// Base of the client files: base + "/" + encoded path + "?hash=" + SHA-256 (60 s stall).
std::string clientFilesBase(const std::string& updaterUrl);
// The client-data rules (JSON, 3 s).
std::string clientDataRulesUrl(const std::string& updaterUrl);
// The launcher asset manifest (JSON, 30 s).
std::string launcherManifestUrl(const std::string& updaterUrl);
// Base of the launcher assets, addressed like client files (60 s stall).
std::string launcherFilesBase(const std::string& updaterUrl);
// The current launcher installer's metadata for this OS (JSON, 10 s).
std::string installerMetaUrl(const std::string& updaterUrl);
// The installer itself, sent with "Cache-Control: no-store" (600 s stall).
std::string installerUrl(const std::string& updaterUrl, const std::string& fileName);
// The news of every language (JSON, 20 s).
std::string newsUrl(const std::string& updaterUrl);

// The JSON documents above by their path and query below UPDATER_URL, the name a signature
// gives them; os is an "?os=" value.
std::string clientManifestDocument(const std::string& os);
inline constexpr const char* kClientDataRulesDocument = "/launcher/client-data.json";
inline constexpr const char* kLauncherManifestDocument = "/launcher/manifest.json";
std::string installerMetaDocument(const std::string& os);
inline constexpr const char* kNewsDocument = "/launcher/news";

// With trusted keys, each JSON document above comes with its signature document: ".sig"
// appended to the document's path, its query kept, e.g. "/client/manifest.json.sig?os=linux",
// "/installer.sig?os=linux&meta=1", "/launcher/news.sig" (text, at most 16 KiB, same time
// limit as its document).
std::string signatureUrl(const std::string& documentUrl);

inline constexpr long kClientManifestTimeout = 30;
inline constexpr long kClientDataRulesTimeout = 3;
inline constexpr long kLauncherManifestTimeout = 30;
inline constexpr long kInstallerMetaTimeout = 10;
inline constexpr long kNewsTimeout = 20;
inline constexpr int kFileStallMs = 60000;
inline constexpr int kInstallerStallMs = 600000;
// The largest launcher installer taken, whatever its metadata says.
inline constexpr std::uint64_t kMaxInstallerBytes = 268435456;  // 256 MiB

}  // namespace core
