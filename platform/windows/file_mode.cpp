#include "platform/file_mode.h"

#include <windows.h>

#include <cstring>

#include "base/log.h"
#include "platform/windows/wide.h"

namespace platform {

// Windows has no execute permission: a file that exists may be started.
bool makeExecutable(const std::string& path) {
    if (GetFileAttributesW(detail::toWidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    core::logWarn("makeExecutable failed: " + path + " (" + detail::lastErrorText() + ")");
    return false;
}

bool hasExecutableHeader(const std::string& path) {
    HANDLE h = CreateFileW(detail::toWidePath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char head[2] = {};
    DWORD n = 0;
    const bool read = ReadFile(h, head, sizeof(head), &n, nullptr);
    CloseHandle(h);
    if (!read || n < 2) return false;
    // "MZ" starts every Windows program; "#!" a script.
    return std::memcmp(head, "MZ", 2) == 0 || std::memcmp(head, "#!", 2) == 0;
}

}  // namespace platform
