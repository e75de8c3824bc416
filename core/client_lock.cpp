#include "core/client_lock.h"

#include "base/file_util.h"
#include "base/log.h"
#include "base/paths.h"

namespace core {

LockResult ClientFolderLock::acquire() {
    return takeLockFile(lock_, clientLockPath(), LockMode::exclusiveNow);
}

bool clientFolderBusy() {
    ClientFolderLock probe;
    return probe.acquire() == LockResult::busy;
}

}  // namespace core
