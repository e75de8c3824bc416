// A stdio stream over a Windows file HANDLE. Windows only; its Linux counterpart, over a
// descriptor, is linux/regular_stream.cpp.

#include "platform/windows/handle_stream.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>

namespace platform::detail {

namespace {

// Ownership moves in two steps, from handle to descriptor to stream. A failure at either step
// closes what is owned by then, so callers must not close the handle themselves.
std::FILE* streamOver(HANDLE handle, int flags, const char* mode) {
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, mode);
    if (!stream) _close(fd);  // closes the handle too
    return stream;
}

}  // namespace

std::FILE* regularStream(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info{};
    // A folder's handle also reports the disk type, so the attributes have to be checked as well.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return nullptr;
    }
    // Binary mode keeps the bytes as stored, without line-end translation.
    return streamOver(handle, _O_RDONLY | _O_BINARY, "rb");
}

std::FILE* writeStream(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return streamOver(handle, _O_WRONLY | _O_BINARY, "wb");
}

std::FILE* appendStream(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    // _O_APPEND moves to the end before each write, wherever the handle's position was.
    return streamOver(handle, _O_WRONLY | _O_APPEND | _O_BINARY, "ab");
}

}  // namespace platform::detail
