/*
 * Reads a file's size and times, and opens streams for reading or for a new file. Each handle is
 * opened sharing reads, writes and deletion, so other users of the file are not shut out
 * meanwhile. The stat call closes its own handle, while the stream calls hand theirs to the
 * handle_stream functions, which own it from then on.
 */
#include "platform/file_stat.h"

#include <windows.h>

#include <cerrno>

#include "platform/windows/handle_stream.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// FILETIME counts 100 ns steps since 1601; the launcher counts nanoseconds since 1970.
std::int64_t nanoseconds(LARGE_INTEGER t) {
    // This is 1970 on the FILETIME scale: a time 10,000,000 steps after it gives 1,000,000,000 ns,
    // one second, and earlier times come out negative.
    constexpr std::int64_t kEpochDifference = 116444736000000000;
    return (t.QuadPart - kEpochDifference) * 100;
}

HANDLE openForReading(const std::string& path, DWORD access) {
    return CreateFileW(detail::toWidePath(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::optional<FileStat> statRegularFile(const std::string& path) {
    // Attribute access is enough here and works even while another program holds the file's data
    // unshared.
    HANDLE h = openForReading(path, FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    const bool ok = GetFileType(h) == FILE_TYPE_DISK &&
                    GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof(basic)) &&
                    GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof(standard));
    CloseHandle(h);
    if (!ok || standard.Directory) return std::nullopt;
    FileStat out;
    out.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    out.modifiedNs = nanoseconds(basic.LastWriteTime);
    out.changedNs = nanoseconds(basic.ChangeTime);
    return out;
}

std::FILE* openRegularFile(const std::string& path) {
    // A failed open needs no check here: regularStream() turns the invalid handle into null.
    return detail::regularStream(openForReading(path, GENERIC_READ));
}

std::FILE* createNewFile(const std::string& path) {
    // CREATE_NEW fails on any existing name, a dangling link included.
    HANDLE h =
        CreateFileW(detail::toWidePath(path).c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        // EEXIST lets the caller recognise a taken name; other failures, a missing folder among
        // them, become EIO.
        errno = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS ? EEXIST : EIO;
        return nullptr;
    }
    return detail::writeStream(h);
}

}  // namespace platform
