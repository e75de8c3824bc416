#include "core/client_lock.h"

#include "base/file_util.h"
#include "base/log.h"
#include "base/paths.h"

namespace core {

bool ClientFolderLock::tryAcquire() {
    ensureDir(launcherDataDir());
    const std::string path = clientLockPath();
    if (lock_.tryLock(path)) return true;
    if (lock_.busy()) return false;
    logWarn("client folder lock unavailable, working without it: " + path);
    return true;
}

}  // namespace core
