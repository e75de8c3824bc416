#include "base/lock_file.h"

#include <filesystem>

#include "base/file_util.h"
#include "platform/owned_folder.h"

namespace core {

LockResult takeLockFile(platform::FileLock& lock, const std::string& path, LockMode mode) {
    auto attempt = [&] {
        if (mode == LockMode::exclusiveNow ? lock.tryLock(path) : lock.lockShared(path))
            return LockResult::taken;
        return lock.busy() ? LockResult::busy : LockResult::unavailable;
    };
    const std::filesystem::path file(path);
    ensureDir(file.parent_path().string());
    const LockResult first = attempt();
    if (first != LockResult::unavailable) return first;
    // Repairs are made one at a time, under a lock on the folder: otherwise one process could
    // remove the lock file that another has just made in place of the same planted node, and
    // both would hold a lock, each on a file of its own.
    platform::FileLock repairing;
    if (!repairing.lockFolder(file.parent_path().string())) return first;
    platform::OwnedFolder folder(file.parent_path().string());
    const std::string name = file.filename().string();
    const platform::NodeKind kind = folder.status(name).kind;
    if (kind != platform::NodeKind::missing && kind != platform::NodeKind::file &&
        !folder.removeTree(name)) {
        return LockResult::unavailable;
    }
    return attempt();
}

}  // namespace core
