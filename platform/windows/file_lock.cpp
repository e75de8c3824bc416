#include "platform/file_lock.h"

#include <windows.h>

#include "platform/signals.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// A waiting lock is asked for again this often, so that Ctrl-C can end the wait.
constexpr DWORD kRetryMs = 20;

// The lock file itself, opened without following a link in its place.
HANDLE openLockFile(const std::string& path) {
    HANDLE h =
        CreateFileW(detail::toWidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace

bool FileLock::take(const std::string& path, bool wait, bool shared) {
    unlock();
    busy_ = false;
    HANDLE h = openLockFile(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    const DWORD flags = (shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK) | LOCKFILE_FAIL_IMMEDIATELY;
    for (;;) {
        OVERLAPPED where{};
        if (LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &where)) break;
        const DWORD err = GetLastError();
        if (err != ERROR_LOCK_VIOLATION || !wait || interruptRequested()) {
            busy_ = err == ERROR_LOCK_VIOLATION;
            CloseHandle(h);
            return false;
        }
        Sleep(kRetryMs);
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

bool FileLock::tryLock(const std::string& path) {
    return take(path, false, false);
}

bool FileLock::lock(const std::string& path) {
    return take(path, true, false);
}

bool FileLock::lockShared(const std::string& path) {
    return take(path, true, true);
}

void FileLock::unlock() {
    if (handle_ < 0) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));  // releases the lock
    handle_ = -1;
}

}  // namespace platform
