#include "core/client_lock.h"

#include "core/file_util.h"
#include "core/log.h"
#include "core/paths.h"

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
