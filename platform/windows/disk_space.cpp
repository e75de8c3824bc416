#include "platform/disk_space.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace platform {

std::optional<std::uint64_t> freeDiskSpace(const std::string& path) {
    ULARGE_INTEGER available{};
    // The bytes available to this user, quotas included.
    if (!GetDiskFreeSpaceExW(detail::toWidePath(path).c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace platform
