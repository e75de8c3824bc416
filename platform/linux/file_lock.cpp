#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals.h"

namespace platform {

bool FileLock::take(const std::string& path, bool wait, bool shared) {
    unlock();
    busy_ = false;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    int r;
    do {
        r = flock(fd, (shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB));
    } while (r != 0 && errno == EINTR && wait && !interruptRequested());
    if (r != 0) {
        busy_ = errno == EWOULDBLOCK;
        close(fd);
        return false;
    }
    handle_ = fd;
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
    close(static_cast<int>(handle_));  // releases the lock
    handle_ = -1;
}

}  // namespace platform
