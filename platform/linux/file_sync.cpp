/*
 * Makes changes durable for one file, one folder or a whole file system. The sync and flush calls
 * wait and report failure; startWriteback does neither.
 */
#include "platform/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool syncStream(std::FILE* stream) {
    // Must come first: fsync covers only what has left the stream's own buffer.
    if (std::fflush(stream) != 0) return false;
    return fsync(fileno(stream)) == 0;
}

bool syncFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

void startWriteback(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Offset 0 with length 0 covers the file to its end.
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    close(fd);
}

void startWriteback(std::FILE* stream) {
    sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool syncDirectory(const std::string& dir) {
    // An empty name stands for the current folder.
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool FileSystemFlush::watch(const std::string& path) {
    // Releases the descriptor of an earlier watch.
    close();
    // From here on syncfs reports write-back errors of the file system (Linux 5.8 and later).
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

bool FileSystemFlush::flush() {
    // syncfs accepts any descriptor on the file system.
    return fd_ >= 0 && syncfs(fd_) == 0;
}

void FileSystemFlush::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
