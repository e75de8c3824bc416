#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts exe (a path, never looked up in PATH) with args in a session of its own, without a
// terminal or the launcher's open files, and does not wait for it. An empty workDir keeps the
// launcher's working folder. Logs a warning and returns false when the process cannot start.
bool spawnDetached(const std::string& exe, const std::string& workDir,
                   const std::vector<std::string>& args);

// The same for a program name that is looked up in the system's search path.
bool spawnDetachedFromPath(const std::string& program, const std::vector<std::string>& args);

// True when a process runs whose executable file name equals one of names, ignoring ASCII case.
// Names are bare file names; empty ones are skipped.
bool isProcessRunning(const std::vector<std::string>& names);

}  // namespace platform
