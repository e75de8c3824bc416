#include "core/manifest.h"

#include <filesystem>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "core/document_trust.h"
#include "core/json_document.h"
#include "core/staging_area.h"
#include "core/update_server.h"
#include "platform/owned_folder.h"

namespace core {

namespace {

bool hasDotDotComponent(const std::string& path) {
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string normalizedPath(const std::string& path) {
    std::vector<std::string> parts;
    if (!platform::pathComponents(path, parts)) return {};
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

bool isSafeRelativePath(const std::string& path) {
    if (path.empty()) return false;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    if (path[0] == '/' || path[0] == '\\') return false;
    if (path.find('\\') != std::string::npos) return false;
    if (path.find(':') != std::string::npos) return false;
    const std::filesystem::path native(path);
    if (native.is_absolute() || native.has_root_name() || native.has_root_directory()) return false;
    return !hasDotDotComponent(path);
}

Manifest parseManifest(const std::string& text, bool* parsedOk) {
    if (parsedOk) *parsedOk = false;
    const nlohmann::json doc = parseJsonDocument(text);
    if (doc.is_discarded() || !doc.is_object()) return {};
    if (parsedOk) *parsedOk = true;

    Manifest manifest;
    std::uint64_t invalid = 0;
    // Spellings of a path with "." or empty components; a name given plainly wins over them.
    std::vector<std::pair<std::string, ManifestEntry>> respelled;
    for (const auto& [name, record] : doc.items()) {
        if (!record.is_object()) continue;
        const std::string path = normalizedPath(name);
        if (!isSafeRelativePath(name) || path.empty() || isReservedPath(path)) {
            ++invalid;
            continue;
        }
        std::string hash;
        if (auto it = record.find("hash"); it != record.end() && it->is_string()) {
            hash = it->get<std::string>();
        }
        std::uint64_t size = 0;
        if (auto it = record.find("size"); it != record.end() && it->is_number()) {
            const double value = it->get<double>();
            // Written so that a NaN also lands on the invalid side.
            if (!(value >= 0 && value <= static_cast<double>(kMaxManifestFileSize))) {
                ++invalid;
                continue;
            }
            size = static_cast<std::uint64_t>(value);
        }
        if (hash.empty()) continue;
        if (path == name) {
            manifest[path] = ManifestEntry{std::move(hash), size};
        } else {
            respelled.emplace_back(path, ManifestEntry{std::move(hash), size});
        }
    }
    for (auto& [path, entry] : respelled) {
        if (!manifest.emplace(path, std::move(entry)).second) ++invalid;
    }
    if (invalid > 0) {
        logWarn("parseManifest: skipped " + std::to_string(invalid) + " invalid entries");
    }
    return manifest;
}

std::optional<Manifest> fetchManifest(const std::string& url, long timeoutSeconds,
                                      const CancelFn& shouldCancel) {
    std::optional<std::string> body = fetchServerDocument(url, timeoutSeconds, shouldCancel);
    if (!body) return std::nullopt;
    bool parsedOk = false;
    Manifest manifest = parseManifest(*body, &parsedOk);
    if (!parsedOk) {
        logWarn("manifest invalid: " + url);
        return std::nullopt;
    }
    return manifest;
}

std::optional<Manifest> fetchClientManifest(const std::string& updaterUrl,
                                            const CancelFn& shouldCancel) {
    const std::string url = clientManifestUrl(updaterUrl);
    std::optional<Manifest> manifest = fetchManifest(url, kClientManifestTimeout, shouldCancel);
    if (!manifest) return std::nullopt;
    if (manifest->empty()) {
        // Planning against nothing would remove every entry of data.zip.
        logWarn("client manifest has no valid entries - refusing to plan against it: " + url);
        return std::nullopt;
    }
    return manifest;
}

}  // namespace core
