#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An advisory lock on a regular file (created when missing, never through a link, never a FIFO or
// a folder in its place), held until unlock() or the end of the object. Other holders that ask
// for a conflicting lock wait or fail, also two objects of one process; the lock goes with the
// process when it dies, however it dies.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Without waiting; false when someone else holds it or the file cannot be opened.
    bool tryLock(const std::string& path);
    // Waits for the lock; false when the file cannot be opened or locked, or on Ctrl-C.
    bool lock(const std::string& path);
    // A shared lock, which any number of holders may have at once, but none while someone holds
    // the exclusive one. Waits like lock().
    bool lockShared(const std::string& path);
    // An exclusive lock on the folder at path itself (taken where it is found), waiting like
    // lock(): for short repairs of the lock files in it.
    bool lockFolder(const std::string& path);
    void unlock();
    bool held() const { return handle_ >= 0; }
    // After a failed tryLock: whether someone else held the lock (rather than the file failing).
    bool busy() const { return busy_; }

  private:
    bool take(const std::string& path, bool wait, bool shared, bool folder);

    std::intptr_t handle_ = -1;  // the system's handle of the open lock file
    bool busy_ = false;
    // handle_ holds a folder's lock; only systems that lock folders other than files need it.
    [[maybe_unused]] bool folder_ = false;
};

}  // namespace platform
