#pragma once

#include <string>

namespace platform {

// Claims the per-user launcher lock for the life of the process. False when another launcher
// holds it; when the lock cannot be set up at all the launcher runs anyway (true). The first
// instance then listens for show requests from later starts.
bool acquireSingleInstance();

// Asks the launcher that holds the lock to show its window, which has the given title. Returns
// at once when there is none.
void activateExistingWindow(const std::string& title);

// Main thread, never blocks: accepts pending requests and tells whether one asked for the window.
bool takeShowRequest();

}  // namespace platform
