#pragma once

#include <string>

namespace platform {

// Start with the user's session: the system starts the launcher's own executable with
// "--autostart". The system's own record is the only store of this switch.
bool isLaunchAtLoginEnabled();
// Enabling writes the record anew; disabling deletes it and succeeds when there is none.
bool setLaunchAtLogin(bool enable);

namespace detail {
// setLaunchAtLogin for a given executable path.
bool setLaunchAtLoginFor(const std::string& exePath, bool enable);
}  // namespace detail

}  // namespace platform
