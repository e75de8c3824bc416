#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Bytes an ordinary user may still write on the file system that holds path (an existing file
// or folder). None when it cannot be queried.
std::optional<std::uint64_t> freeDiskSpace(const std::string& path);

namespace detail {
// From now on every file system seems to have this much room (none: as it really has), so that
// tests can show what happens on a full disk.
void pretendFreeDiskSpace(std::optional<std::uint64_t> bytes);
}  // namespace detail

}  // namespace platform
