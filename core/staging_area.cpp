#include "core/staging_area.h"

#include "base/file_util.h"
#include "platform/entry_name.h"
#include "platform/file_sync.h"

namespace core {

namespace {

constexpr const char* kPartsFolder = ".staging/parts";
constexpr const char* kTempFolder = ".staging/tmp";
constexpr const char* kReservedFolders[] = {kStagingFolder, kStagedFilesFolder, kPartsFolder,
                                            kTempFolder};

std::FILE* createUnique(platform::OwnedFolder& folder, const std::string& stem,
                        const std::string& extension, std::string& rel) {
    if (!ensureOwnFolders(folder, stem.substr(0, stem.rfind('/')))) return nullptr;
    return createUniqueFile(folder, stem, extension, rel);
}

}  // namespace

bool isReservedPath(const std::string& path) {
    // Windows would open ".STAGING" as the reserved folder itself.
    return platform::sameEntryName(path.substr(0, path.find('/')), kStagingFolder);
}

std::string stagedFileRel(const std::string& manifestPath) {
    return std::string(kStagedFilesFolder) + "/" + manifestPath;
}

platform::OwnedFolder openStagingFolder(const platform::OwnedFolder& owner,
                                        const std::string& stagingDir) {
    const std::string prefix = owner.path() + "/";
    if (stagingDir.compare(0, prefix.size(), prefix) == 0)
        return platform::OwnedFolder(owner, stagingDir.substr(prefix.size()));
    return platform::OwnedFolder(stagingDir);
}

std::FILE* createPartFile(platform::OwnedFolder& folder, const std::string& sha256,
                          std::string& rel) {
    return createUnique(folder, std::string(kPartsFolder) + "/" + (sha256.empty() ? "any" : sha256),
                        ".part", rel);
}

std::FILE* createTempFile(platform::OwnedFolder& folder, const std::string& name,
                          std::string& rel) {
    return createUnique(folder, std::string(kTempFolder) + "/" + name, ".tmp", rel);
}

bool writeFileAtomicIn(platform::OwnedFolder& folder, const std::string& rel,
                       const std::string& bytes) {
    return ensureOwnFolders(folder, kTempFolder) &&
           replaceWhole(folder, std::string(kTempFolder) + "/" + rel.substr(rel.rfind('/') + 1),
                        rel, bytes.data(), bytes.size());
}

bool ensureOwnFolders(platform::OwnedFolder& folder, const std::string& rel) {
    std::string::size_type end = 0;
    while (end != std::string::npos) {
        end = rel.find('/', end + 1);
        const std::string prefix = rel.substr(0, end);
        if (prefix.empty()) continue;
        const platform::NodeKind kind = folder.status(prefix).kind;
        if (kind == platform::NodeKind::folder) continue;
        if (kind != platform::NodeKind::missing && !folder.removeFile(prefix)) return false;
        if (!folder.makeFolders(prefix)) return false;
    }
    return true;
}

bool removeStagingArea(platform::OwnedFolder& folder) {
    return folder.removeTree(kStagingFolder);
}

bool reclaimStagingArea(platform::OwnedFolder& folder) {
    bool ok = true;
    for (const char* rel : kReservedFolders) {
        const platform::NodeKind kind = folder.status(rel).kind;
        if (kind != platform::NodeKind::missing && kind != platform::NodeKind::folder)
            ok = folder.removeTree(rel) && ok;
    }
    return ok;
}

void removeStaleStaging(platform::OwnedFolder& folder) {
    reclaimStagingArea(folder);
    for (const char* rel : {kPartsFolder, kTempFolder}) {
        for (const platform::FolderEntry& entry : folder.list(rel)) {
            const std::string path = std::string(rel) + "/" + entry.name;
            if (isStaleLeftover(folder.status(path))) folder.removeFile(path);
        }
    }
    removeEmptyStaging(folder);
}

void removeEmptyStaging(platform::OwnedFolder& folder) {
    for (const char* rel : kReservedFolders)
        if (rel != kStagingFolder) folder.removeEmptyFolder(rel);
    folder.removeEmptyFolder(kStagingFolder);
}

}  // namespace core
