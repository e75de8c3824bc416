#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/http_client.h"

namespace core {

// One file of a manifest: its expected SHA-256 (as written) and size (0 = not given).
struct ManifestEntry {
    std::string sha256;
    std::uint64_t size = 0;
};

// Relative path -> entry, in byte-wise path order: the order of every later step.
using Manifest = std::map<std::string, ManifestEntry>;

inline constexpr std::uint64_t kMaxManifestFileSize = 10737418240ull;

// Never throws; parsedOk tells whether the text was a JSON object. Paths are kept without "."
// and empty components, so that one file has one name; a second spelling of a path, and paths
// in the launcher's reserved folder (staging_area.h), count as invalid entries.
Manifest parseManifest(const std::string& text, bool* parsedOk = nullptr);
// A relative path that cannot leave its base folder.
bool isSafeRelativePath(const std::string& path);
// path without "." and empty components ("a/./b//c/" is "a/b/c"), spelled as the client folder
// spells it (platform::pathComponents); empty when a component is "..".
std::string normalizedPath(const std::string& path);

std::optional<Manifest> fetchManifest(const std::string& url, long timeoutSeconds,
                                      const CancelFn& shouldCancel);
// The client manifest of this OS; refuses an empty one.
std::optional<Manifest> fetchClientManifest(const std::string& updaterUrl,
                                            const CancelFn& shouldCancel);

}  // namespace core
