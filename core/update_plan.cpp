#include "core/update_plan.h"

#include "base/file_util.h"
#include "core/digest_cache.h"
#include "core/sha256.h"
#include "core/staging_area.h"

namespace core {

namespace {

// An unreadable file has no digest; it must not pass for an expected empty one.
bool matches(const std::string& digest, const std::string& sha256) {
    return !digest.empty() && digest == sha256;
}

}  // namespace

bool stagedFileMatches(const std::string& path, std::uint64_t size, const std::string& sha256) {
    if (size > 0 && fileSizeOrZero(path) != size) return false;
    return matches(sha256File(path), sha256);
}

bool stagedFileMatches(const platform::OwnedFolder& folder, const std::string& rel,
                       std::uint64_t size, const std::string& sha256) {
    const platform::NodeStatus status = folder.status(rel);
    if (status.kind != platform::NodeKind::file || (size > 0 && status.size != size)) return false;
    return matches(sha256Stream(folder.openFile(rel)), sha256);
}

UpdatePlan buildUpdatePlan(const std::string& filesBase, const Manifest& manifest,
                           const ClientDataRules& rules, const EntryDigests& zipDigests,
                           const std::string& clientDir, const std::string& stagingDir) {
    UpdatePlan plan;
    // Loose files are looked at only as regular files reached without passing a link: anything
    // else counts as changed, so the update replaces it, and is never opened.
    const platform::OwnedFolder client(clientDir);
    const platform::OwnedFolder staging = openStagingFolder(client, stagingDir);
    // The archive's digests are in the manifest's order too: walked along with it, not looked up.
    auto zipEntry = zipDigests.begin();
    std::size_t zipListed = 0;  // entries of the archive that the manifest lists as content
    plan.contentEntries.reserve(manifest.size());
    for (const auto& [path, entry] : manifest) {
        const bool loose = matchesAnyPattern(baseName(path), rules.clientPatterns);
        if (!loose) plan.contentEntries.push_back(path);

        std::string looseDigest;
        const std::string* local = &looseDigest;
        if (loose) {
            // A missing file has no stamp and no digest: the cache gives empty for it.
            looseDigest = cachedFileHash(client, path);
        } else {
            while (zipEntry != zipDigests.end() && zipEntry->first < path)
                ++zipEntry;
            if (zipEntry != zipDigests.end() && zipEntry->first == path) {
                local = &zipEntry->second;
                ++zipListed;
            }
        }

        if (matches(*local, entry.sha256)) {
            if (!loose && staging.isOpen() &&
                staging.status(path).kind != platform::NodeKind::missing) {
                plan.staleStaged.push_back(path);
            }
            continue;
        }
        if (!loose) plan.needMerge = true;
        if (stagedFileMatches(staging, path, entry.size, entry.sha256)) {
            if (loose) plan.stagedLoose.push_back(path);
            continue;
        }
        PlanItem planItem;
        planItem.item = makeDownloadItem(filesBase, path, entry);
        planItem.item.destDir = stagingDir;
        planItem.item.root = clientDir;
        planItem.kind = loose ? PlanItemKind::looseFile : PlanItemKind::contentEntry;
        plan.totalBytes += entry.size;
        plan.downloads.push_back(std::move(planItem));
    }

    // Entries the manifest no longer lists as content must leave the archive: there are none
    // when each of its entries was met in the walk.
    if (zipListed != zipDigests.size()) plan.needMerge = true;
    return plan;
}

std::map<std::string, std::string> hashLocalFiles(const Manifest& manifest,
                                                  const std::string& dir) {
    std::map<std::string, std::string> digests;
    const platform::OwnedFolder folder(dir);
    if (!folder.isOpen()) return digests;
    for (const auto& row : manifest) {
        std::string digest = cachedFileHash(folder, row.first);
        if (!digest.empty()) digests[row.first] = std::move(digest);
    }
    return digests;
}

std::vector<DownloadItem> planDownloads(const Manifest& manifest,
                                        const std::map<std::string, std::string>& localDigests,
                                        const std::string& filesBase, std::uint64_t* totalBytes) {
    std::vector<DownloadItem> items;
    std::uint64_t total = 0;
    for (const auto& [path, entry] : manifest) {
        auto it = localDigests.find(path);
        if (it != localDigests.end() && !it->second.empty() && it->second == entry.sha256) continue;
        items.push_back(makeDownloadItem(filesBase, path, entry));
        total += entry.size;
    }
    if (totalBytes) *totalBytes = total;
    return items;
}

}  // namespace core
