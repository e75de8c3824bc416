// launcher.json as a player might have edited it: parsing, and a save of what was loaded must
// load back to the same values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/user_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const core::SettingsValues v =
        core::parseSettings(std::string(reinterpret_cast<const char*>(data), size));
    const core::SettingsValues again = core::parseSettings(core::serialiseSettings(v));
    if (again.selectedClient != v.selectedClient || again.autoPlay != v.autoPlay ||
        again.closeOnLaunch != v.closeOnLaunch || again.hideToTrayOnClose != v.hideToTrayOnClose ||
        again.newsCollapsed != v.newsCollapsed || again.language != v.language) {
        __builtin_trap();
    }
    return 0;
}
