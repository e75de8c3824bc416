#pragma once

#include "platform/file_lock.h"

namespace core {

// One pass at a time works on the client folder, across processes and programs: the launcher
// and brevane-cli hold this lock around every update, repair and data clearing, and around any
// other write into the client folder (the game's locale). Whoever finds it taken leaves the folder
// alone and says so. Two holders conflict even inside one process, so nothing waits for it: a
// writer that finds it taken tries again later, and the updater refuses its pass.
class ClientFolderLock {
  public:
    // False only when someone else holds the lock. A lock that cannot be set up at all (the
    // launcher's data folder not writable) is logged and counts as taken by us, as the
    // single-instance lock does: the launcher still works, only without this guard.
    bool tryAcquire();
    void release() { lock_.unlock(); }

  private:
    platform::FileLock lock_;
};

}  // namespace core
