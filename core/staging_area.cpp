#include "core/staging_area.h"

#include <mutex>
#include <set>

#include "base/file_util.h"
#include "platform/entry_name.h"
#include "platform/file_sync.h"

namespace core {

namespace {

constexpr const char* kPartsFolder = ".staging/parts";
constexpr const char* kPartExtension = ".part";
constexpr const char* kTempFolder = ".staging/tmp";
constexpr const char* kReservedFolders[] = {kStagingFolder, kStagedFilesFolder, kPartsFolder,
                                            kTempFolder};

std::FILE* createUnique(platform::OwnedFolder& folder, const std::string& stem,
                        const std::string& extension, std::string& rel) {
    if (!ensureOwnFolders(folder, stem.substr(0, stem.rfind('/')))) return nullptr;
    return createUniqueFile(folder, stem, extension, rel);
}

// The parts this process works on, by full path. Held while a part is made or claimed, so that a
// claimer never sees a new part before it is marked.
std::mutex gPartsMutex;
std::set<std::string>& partsInUse() {
    static std::set<std::string> parts;
    return parts;
}

std::string partKey(const platform::OwnedFolder& folder, const std::string& rel) {
    return folder.path() + "/" + rel;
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
    std::lock_guard<std::mutex> lock(gPartsMutex);
    std::FILE* f =
        createUnique(folder, std::string(kPartsFolder) + "/" + (sha256.empty() ? "any" : sha256),
                     kPartExtension, rel);
    if (f) partsInUse().insert(partKey(folder, rel));
    return f;
}

std::FILE* claimPartFile(platform::OwnedFolder& folder, const std::string& sha256,
                         std::uint64_t maxSize, bool anyAge, std::string& rel) {
    rel.clear();
    if (sha256.empty()) return nullptr;
    std::lock_guard<std::mutex> lock(gPartsMutex);
    const std::string stem = std::string(kPartsFolder) + "/" + sha256;
    for (const platform::FolderEntry& entry : folder.list(kPartsFolder)) {
        if (entry.kind != platform::NodeKind::file ||
            !isUniqueName(entry.name, sha256, kPartExtension))
            continue;
        const std::string from = std::string(kPartsFolder) + "/" + entry.name;
        if (partsInUse().count(partKey(folder, from))) continue;
        const platform::NodeStatus status = folder.status(from);
        if (status.kind != platform::NodeKind::file || (!anyAge && !isStaleLeftover(status)))
            continue;
        if (status.size > maxSize) {
            folder.removeFile(from);
            continue;
        }
        // Opened (and so marked as written) before the rename: meanwhile no other process takes
        // it for stale, and whoever renames it first has it.
        std::FILE* stream = folder.openForAppend(from);
        if (!stream) continue;
        std::string to;
        std::FILE* placeholder = createUnique(folder, stem, kPartExtension, to);
        if (!placeholder) {
            std::fclose(stream);
            return nullptr;
        }
        std::fclose(placeholder);
        if (folder.rename(from, to)) {
            partsInUse().insert(partKey(folder, to));
            rel = to;
            return stream;
        }
        std::fclose(stream);
        folder.removeFile(to);
    }
    return nullptr;
}

void releasePartFile(const platform::OwnedFolder& folder, const std::string& rel) {
    std::lock_guard<std::mutex> lock(gPartsMutex);
    partsInUse().erase(partKey(folder, rel));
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
