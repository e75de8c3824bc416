#pragma once

#include <string>

namespace platform {

// Whether two names in one folder name the same entry, as this system's file systems compare
// them: byte for byte on Linux, without regard to letter case on Windows.
bool sameEntryName(const std::string& a, const std::string& b);

}  // namespace platform
