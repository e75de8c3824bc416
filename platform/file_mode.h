#pragma once

#include <string>

namespace platform {

// Adds the execute permission for everyone who may read the file. Logs a warning on failure.
bool makeExecutable(const std::string& path);

// True when the file starts like a program of this system or an interpreter script ("#!").
bool hasExecutableHeader(const std::string& path);

}  // namespace platform
