#include "core/client_lock.h"

#include "core/paths.h"

namespace core {

LockResult ClientFolderLock::acquire() {
    return takeLockFile(lock_, clientLockPath(), LockMode::exclusiveNow);
}

bool clientFolderBusy() {
    ClientFolderLock probe;
    return probe.acquire() == LockResult::busy;
}

}  // namespace core
