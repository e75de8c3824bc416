#include "platform/file_sync.h"

#include <windows.h>

#include <io.h>

#include "platform/windows/wide.h"

namespace platform {

bool syncStream(std::FILE* stream) {
    if (std::fflush(stream) != 0) return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

bool syncFile(const std::string& path) {
    // Flushing needs write access to the file.
    HANDLE h = CreateFileW(detail::toWidePath(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = FlushFileBuffers(h);
    CloseHandle(h);
    return ok;
}

// Windows writes dirty data back by itself and has no call to start it early.
void startWriteback(const std::string&) {}
void startWriteback(std::FILE*) {}

// NTFS journals renames and creations itself; a folder cannot be flushed like a file. Only its
// existence is checked.
bool syncDirectory(const std::string& dir) {
    const DWORD attributes =
        GetFileAttributesW(detail::toWidePath(dir.empty() ? "." : dir).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace platform
