#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace platform {

struct FileStat {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // last write, as programs may set it
    std::int64_t changedNs = 0;   // last change of data or metadata; programs cannot set it back
};

// One metadata query of a regular file, following links. None when the file is missing, is not
// a regular file or cannot be queried.
std::optional<FileStat> statRegularFile(const std::string& path);

// A regular file opened for reading, following links; null for anything else. A FIFO or device
// is never opened, so this never blocks.
std::FILE* openRegularFile(const std::string& path);

// A new file opened for writing, created exclusively and never through a link, and not inherited
// by started programs. Null with errno EEXIST when anything exists by that name.
std::FILE* createNewFile(const std::string& path);

}  // namespace platform
