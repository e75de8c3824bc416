#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Bytes an ordinary user may still write on the file system that holds path (an existing file
// or folder). None when it cannot be queried.
std::optional<std::uint64_t> freeDiskSpace(const std::string& path);

}  // namespace platform
