#pragma once

#include <string>

namespace platform {

// Start with the system through the user's XDG autostart entry "brevane-launcher.desktop", which
// starts the launcher's own executable with "--autostart". The entry is the only store of this
// switch.
bool isLaunchAtLoginEnabled();
// Enabling rewrites the entry; disabling deletes it and succeeds when there is none.
bool setLaunchAtLogin(bool enable);

// "$XDG_CONFIG_HOME/autostart/brevane-launcher.desktop" (~/.config without it); empty when
// neither is known.
std::string autostartEntryPath();

// The whole entry for the given executable path.
std::string autostartEntry(const std::string& exePath);

namespace detail {
// setLaunchAtLogin for a given executable path.
bool setLaunchAtLoginFor(const std::string& exePath, bool enable);
}  // namespace detail

}  // namespace platform
