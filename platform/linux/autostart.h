#pragma once

#include <string>

#include "platform/autostart.h"

// The Linux record of start with the session: the user's XDG autostart entry
// "brevane-launcher.desktop".
namespace platform {

// "$XDG_CONFIG_HOME/autostart/brevane-launcher.desktop" (~/.config without it); empty when
// neither is known.
std::string autostartEntryPath();

// The whole entry for the given executable path.
std::string autostartEntry(const std::string& exePath);

}  // namespace platform
