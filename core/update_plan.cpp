#include "core/update_plan.h"

#include <algorithm>

#include "core/digest_cache.h"
#include "core/file_util.h"
#include "core/sha256.h"

namespace core {

bool stagedFileMatches(const std::string& path, std::uint64_t size, const std::string& sha256) {
    if (size > 0 && fileSizeOrZero(path) != size) return false;
    // An unreadable file has no digest; it must not pass for an expected empty one.
    const std::string digest = sha256File(path);
    return !digest.empty() && digest == sha256;
}

UpdatePlan buildUpdatePlan(const std::string& filesBase, const Manifest& manifest,
                           const ClientDataRules& rules, const EntryDigests& zipDigests,
                           const std::string& clientDir, const std::string& stagingDir) {
    UpdatePlan plan;
    const bool stagingExists = isDirectory(stagingDir);
    for (const auto& [path, entry] : manifest) {
        const bool loose = matchesAnyPattern(baseName(path), rules.clientPatterns);
        if (!loose) plan.contentEntries.push_back(path);

        std::string local;
        if (loose) {
            // A missing file has no stamp and no digest: the cache gives empty for it.
            local = cachedFileHash(joinPath(clientDir, path));
        } else if (auto it = zipDigests.find(path); it != zipDigests.end()) {
            local = it->second;
        }

        if (!local.empty() && local == entry.sha256) {
            if (!loose && stagingExists && fileExists(joinPath(stagingDir, path))) {
                plan.staleStaged.push_back(path);
            }
            continue;
        }
        if (!loose) {
            plan.needMerge = true;
            if (stagedFileMatches(joinPath(stagingDir, path), entry.size, entry.sha256)) continue;
        }
        PlanItem planItem;
        planItem.item = makeDownloadItem(filesBase, path, entry);
        planItem.item.destDir = loose ? std::string() : stagingDir;
        planItem.kind = loose ? PlanItemKind::looseFile : PlanItemKind::contentEntry;
        plan.totalBytes += entry.size;
        plan.downloads.push_back(std::move(planItem));
    }

    // Entries the manifest no longer lists must leave the archive. contentEntries is sorted:
    // it follows the manifest's order.
    if (!plan.needMerge) {
        plan.needMerge = std::any_of(zipDigests.begin(), zipDigests.end(), [&](const auto& row) {
            return !std::binary_search(plan.contentEntries.begin(), plan.contentEntries.end(),
                                       row.first);
        });
    }
    return plan;
}

std::map<std::string, std::string> hashLocalFiles(const Manifest& manifest,
                                                  const std::string& dir) {
    std::map<std::string, std::string> digests;
    if (!isDirectory(dir)) return digests;
    for (const auto& row : manifest) {
        const std::string file = joinPath(dir, row.first);
        if (fileExists(file)) digests[row.first] = cachedFileHash(file);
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
