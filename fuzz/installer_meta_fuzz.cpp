// parseInstallerMeta on arbitrary bytes: never crashes, and metadata it accepts names a plain
// file in the update folder with a well-formed digest.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/self_update.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("APPDATA", "/dev/null/brevane-fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool isObject = false;
    const auto meta = core::parseInstallerMeta(text, &isObject);
    if (!meta) return 0;
    if (!isObject) std::abort();
    if (meta->version.empty() || meta->file.empty() || meta->file == "." || meta->file == "..") {
        std::abort();
    }
    if (meta->file.find_first_of("/\\") != std::string::npos) std::abort();
    if (meta->sha256.size() != 64) std::abort();
    for (char c : meta->sha256) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
    }
    if (core::versionsDiffer(meta->version, meta->version)) std::abort();
    (void)core::versionsDiffer(meta->version, core::kLauncherVersion);
    return 0;
}
