/*
 * Locks between processes in two forms: a byte-range lock on a lock file, or a named mutex
 * standing for a folder. The public lock calls only choose the arguments of take(), which first
 * drops whatever the object holds and then polls every kRetryMs. handle_ keeps the file or mutex
 * handle, negative when nothing is held, and folder_ tells unlock() which of the two it is.
 */
#include "platform/file_lock.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>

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
    // A link was opened as itself, so its reparse attribute shows here and it is refused.
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// A folder cannot carry a byte-range lock: processes meet at a mutex named after the folder's
// path instead (case folded, as the file system folds it).
HANDLE openFolderMutex(const std::string& path) {
    std::wstring name = detail::toWidePath(path);
    CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (wchar_t c : name) {
        hash ^= static_cast<std::uint16_t>(c);
        hash *= 1099511628211ull;
    }
    wchar_t mutexName[64];
    swprintf(mutexName, 64, L"Local\\BrevaneFolderLock-%016llx",
             static_cast<unsigned long long>(hash));
    // The mutex is created unowned: whether it is new or already existed, ownership comes only
    // from waitForMutex().
    return CreateMutexW(nullptr, FALSE, mutexName);
}

bool waitForMutex(HANDLE m) {
    for (;;) {
        const DWORD r = WaitForSingleObject(m, kRetryMs);
        // WAIT_ABANDONED means the last owner ended without releasing; ownership has still passed
        // to this thread, so it counts as taken.
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return true;
        if (r != WAIT_TIMEOUT || interruptRequested()) return false;
    }
}

}  // namespace

bool FileLock::take(const std::string& path, bool wait, bool shared, bool folder) {
    unlock();
    busy_ = false;
    // A folder lock is exclusive and waits: shared and wait are not looked at in this branch, and
    // busy_ stays false.
    if (folder) {
        HANDLE m = openFolderMutex(path);
        if (m == nullptr) return false;
        if (!waitForMutex(m)) {
            CloseHandle(m);
            return false;
        }
        handle_ = reinterpret_cast<std::intptr_t>(m);
        folder_ = true;
        return true;
    }
    HANDLE h = openLockFile(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Failing at once is asked for even when waiting, since a blocking LockFileEx would keep
    // interruptRequested() from being checked.
    const DWORD flags = (shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK) | LOCKFILE_FAIL_IMMEDIATELY;
    for (;;) {
        OVERLAPPED where{};
        if (LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &where)) break;
        const DWORD err = GetLastError();
        if (err != ERROR_LOCK_VIOLATION || !wait || interruptRequested()) {
            // busy_ separates a lock held elsewhere from other errors; it is also set when an
            // interrupt ends the wait.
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
    return take(path, false, false, false);
}

bool FileLock::lock(const std::string& path) {
    return take(path, true, false, false);
}

bool FileLock::lockShared(const std::string& path) {
    return take(path, true, true, false);
}

bool FileLock::lockFolder(const std::string& path) {
    return take(path, true, false, true);
}

void FileLock::unlock() {
    if (handle_ < 0) return;
    // Closing a mutex handle does not give up ownership, so it is released first, which Windows
    // accepts only from the thread that took it.
    if (folder_) ReleaseMutex(reinterpret_cast<HANDLE>(handle_));
    CloseHandle(reinterpret_cast<HANDLE>(handle_));  // releases a file's lock
    handle_ = -1;
    folder_ = false;
}

}  // namespace platform
