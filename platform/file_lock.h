#pragma once

#include <string>

namespace platform {

// An exclusive advisory lock on a file (created when missing), held until unlock() or the end
// of the object. Other processes that ask for the same lock wait or fail; the lock goes with
// the process when it dies, however it dies.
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
    void unlock();
    bool held() const { return fd_ >= 0; }

  private:
    bool take(const std::string& path, bool wait);

    int fd_ = -1;
};

}  // namespace platform
