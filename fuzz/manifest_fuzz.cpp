// parseManifest on arbitrary bytes: never crashes, and whatever it keeps obeys the rules.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/manifest.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Keep millions of WARN lines out of a real log: the log gives up on a path it cannot open.
    setenv("APPDATA", "/dev/null/brevane-fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool parsedOk = false;
    const core::Manifest manifest = core::parseManifest(text, &parsedOk);
    if (!parsedOk && !manifest.empty()) std::abort();
    for (const auto& [path, entry] : manifest) {
        if (!core::isSafeRelativePath(path)) std::abort();
        if (entry.sha256.empty()) std::abort();
        if (entry.size > core::kMaxManifestFileSize) std::abort();
    }
    return 0;
}
