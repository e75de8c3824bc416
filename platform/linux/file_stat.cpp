/*
 * Reads size and times of regular files and opens streams on them, refusing folders, devices and
 * FIFOs. Lookups follow links, while creation refuses any name that is already taken.
 */
#include "platform/file_stat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/regular_stream.h"

namespace platform {

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
    // 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

std::optional<FileStat> statRegularFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileStat out;
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.modifiedNs = nanoseconds(st.st_mtim);
    out.changedNs = nanoseconds(st.st_ctim);
    return out;
}

std::FILE* openRegularFile(const std::string& path) {
    struct stat st;
    // Checked before opening, since merely opening a device can have side effects.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    // Looked at again once open, in case the name was replaced in between.
    return detail::regularStream(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

std::FILE* createNewFile(const std::string& path) {
    // O_EXCL makes this fail on an existing name, even a dangling link, so nothing is overwritten.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* stream = fdopen(fd, "wb");
    // fdopen takes the descriptor over only when it succeeds.
    if (!stream) close(fd);
    return stream;
}

}  // namespace platform
