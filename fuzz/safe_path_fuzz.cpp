// isSafeRelativePath on arbitrary bytes: an accepted path, joined to a base folder, never leads
// out of it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/file_util.h"
#include "core/manifest.h"

namespace {

namespace fs = std::filesystem;

bool staysInside(const fs::path& base, const fs::path& joined) {
    const fs::path rel = joined.lexically_normal().lexically_relative(base);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    if (!core::isSafeRelativePath(path)) return 0;

    if (path.find_first_of(std::string(":\\\0", 3)) != std::string::npos) std::abort();
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F) std::abort();
    }
    const fs::path base = "/srv/brevane/client";
    if (!staysInside(base, base / path)) std::abort();
    if (!staysInside(base, fs::path(core::joinPath(base.string(), path)))) std::abort();
    if (fs::path(path).is_absolute() || fs::path(path).has_root_path()) std::abort();
    return 0;
}
