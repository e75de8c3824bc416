/*
 * Reports the free bytes at a path, unless a pretended figure is set: that one then answers for
 * every path until it is cleared with nullopt. A mutex guards the figure.
 */
#include "platform/disk_space.h"

#include <windows.h>

#include <mutex>

#include "platform/windows/wide.h"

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
        // The inner scope releases the mutex before the disk is asked.
        std::lock_guard<std::mutex> lock(gPretendMutex);
        if (gPretended) return gPretended;
    }
    ULARGE_INTEGER available{};
    // The bytes available to this user, quotas included.
    if (!GetDiskFreeSpaceExW(detail::toWidePath(path).c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace platform
