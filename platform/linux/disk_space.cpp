#include "platform/disk_space.h"

#include <sys/statvfs.h>

namespace platform {

std::optional<std::uint64_t> freeDiskSpace(const std::string& path) {
    struct statvfs st;
    if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // f_bavail leaves out the blocks kept for the superuser.
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

}  // namespace platform
