#include "core/staging_area.h"

#include "base/file_util.h"
#include "platform/file_sync.h"

namespace core {

namespace {

constexpr const char* kPartsFolder = ".staging/parts";
constexpr const char* kTempFolder = ".staging/tmp";
constexpr int kNameAttempts = 8;

std::FILE* createUnique(platform::OwnedFolder& folder, const std::string& stem,
                        const std::string& extension, std::string& rel) {
    if (!ensureOwnFolders(folder, stem.substr(0, stem.rfind('/')))) return nullptr;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        rel = stem + "-" + uniqueSuffix() + extension;
        if (std::FILE* f = folder.createFile(rel)) return f;
        // Only a name already taken is worth another draw.
        if (folder.status(rel).kind == platform::NodeKind::missing) break;
    }
    rel.clear();
    return nullptr;
}

}  // namespace

bool isReservedPath(const std::string& path) {
    const std::string top = kStagingFolder;
    return path.compare(0, top.size(), top) == 0 &&
           (path.size() == top.size() || path[top.size()] == '/');
}

std::string stagedFileRel(const std::string& manifestPath) {
    return std::string(kStagedFilesFolder) + "/" + manifestPath;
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
    const std::string name = rel.substr(rel.rfind('/') + 1);
    std::string tmp;
    std::FILE* f = createTempFile(folder, name, tmp);
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = platform::syncStream(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || !folder.rename(tmp, rel)) {
        folder.removeFile(tmp);
        return false;
    }
    folder.syncFolder(rel.find('/') == std::string::npos ? "" : rel.substr(0, rel.rfind('/')));
    return true;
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

}  // namespace core
