/*
 * Takes flock locks on a lock file or a folder. The public calls only choose the mode; take does
 * the work and first drops the lock already held, so an object has at most one. The lock lives
 * with the descriptor in handle_, and the lock file stays on disk after release.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals.h"

namespace platform {

namespace {

// Non-blocking, so that a FIFO in the file's place cannot hold the open; only a regular file
// is a lock file.
int openLockFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool FileLock::take(const std::string& path, bool wait, bool shared, bool folder) {
    unlock();
    busy_ = false;
    const int fd =
        folder ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : openLockFile(path);
    if (fd < 0) return false;
    int r;
    // A signal can end the wait with EINTR; waiting resumes unless an interrupt was requested.
    do {
        r = flock(fd, (shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB));
    } while (r != 0 && errno == EINTR && wait && !interruptRequested());
    if (r != 0) {
        // Tells a lock held elsewhere from other failures; read before close, which may change
        // errno.
        busy_ = errno == EWOULDBLOCK;
        close(fd);
        return false;
    }
    handle_ = fd;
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
    close(static_cast<int>(handle_));  // releases the lock
    handle_ = -1;
}

}  // namespace platform
