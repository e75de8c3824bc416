#pragma once

#include <string>

namespace platform {

// Claims the per-user launcher lock for the life of the process. False when another launcher
// holds it; when the lock cannot be set up at all the launcher runs anyway (true). The first
// instance then listens for show requests from later starts.
bool acquireSingleInstance();

// Asks the launcher that holds the lock to show its window. Returns at once when none listens.
// The title is not needed here: the request goes to the one launcher of this user.
void activateExistingWindow(const std::string& title);

// Main thread, never blocks: accepts pending requests and tells whether one asked for the window.
bool takeShowRequest();

namespace detail {
// Where the lock and the request socket live ($XDG_RUNTIME_DIR, else the temporary folder).
std::string instanceLockPath();
std::string instanceSocketPath();
}  // namespace detail

}  // namespace platform
