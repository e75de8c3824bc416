#pragma once

#include <string>

#include "platform/file_lock.h"

namespace core {

enum class LockResult {
    taken,
    busy,         // someone else holds it
    unavailable,  // no lock file can be had there (a folder that cannot be written)
};

enum class LockMode {
    exclusiveNow,  // without waiting
    sharedWait,    // waits while someone holds it alone
};

// Takes a lock on the lock file path in a folder the launcher owns. A link, folder, FIFO or other
// node planted at that name is the launcher's to remove: it goes (a link as a link) and a real
// lock file takes its place, so no one can switch the lock off from outside. Logs nothing: the
// log takes its own lock through here.
LockResult takeLockFile(platform::FileLock& lock, const std::string& path, LockMode mode);

}  // namespace core
