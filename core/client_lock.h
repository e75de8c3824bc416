#pragma once

#include "base/lock_file.h"
#include "platform/file_lock.h"

namespace core {

// One pass at a time works on the client folder, across processes and programs: the launcher
// and brevane-cli hold this lock around every update, repair and data clearing, and around any
// other write into the client folder (the game's locale); the game is not started while someone
// else holds it. Whoever finds it taken leaves the folder alone and says so. Two holders conflict
// even inside one process, so nothing waits for it: a writer that finds it taken tries again
// later, and the updater refuses its pass.
class ClientFolderLock {
  public:
    // Never works without the lock: a lock that cannot be had (busy or unavailable) is not held,
    // and the caller leaves the client folder alone.
    LockResult acquire();
    bool tryAcquire() { return acquire() == LockResult::taken; }
    void release() { lock_.unlock(); }

  private:
    platform::FileLock lock_;
};

// Whether another holder (another process, or another pass of this one) works on the client
// folder right now. Takes the lock for a moment when it is free.
bool clientFolderBusy();

}  // namespace core
