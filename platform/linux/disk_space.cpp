/*
 * Reports the bytes free to ordinary users on the file system that holds a path. A pretended
 * amount replaces the real one for every path until it is reset to nullopt.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <mutex>

namespace platform {

namespace {
std::mutex gPretendMutex;
std::optional<std::uint64_t> gPretended;
}  // namespace

namespace detail {
void pretendFreeDiskSpace(std::optional<std::uint64_t> bytes) {
    std::lock_guard<std::mutex> lock(gPretendMutex);
    gPretended = bytes;
}
}  // namespace detail

std::optional<std::uint64_t> freeDiskSpace(const std::string& path) {
    {
        // Held only for this block, so a slow statvfs does not block other callers.
        std::lock_guard<std::mutex> lock(gPretendMutex);
        if (gPretended) return gPretended;
    }
    struct statvfs st;
    if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // f_bavail leaves out the blocks kept for the superuser.
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

}  // namespace platform
