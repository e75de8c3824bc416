// Launcher configuration documents: parsing, validation and the client lookups.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/launcher_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    core::LauncherConfig config;
    if (!core::parseLauncherConfig(std::string(reinterpret_cast<const char*>(data), size),
                                   config)) {
        return 0;
    }
    try {
        core::validate(config);
    } catch (const std::runtime_error&) {
    }
    const std::string label = core::resolveClientLabel(config, "64-bit OpenGL");
    if (!label.empty() && !core::clientsForThisOs(config).count(label)) __builtin_trap();
    return 0;
}
