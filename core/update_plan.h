#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/client_data_rules.h"
#include "core/data_zip_digests.h"
#include "core/download_item.h"
#include "core/manifest.h"
#include "platform/owned_folder.h"

// What an update must do: compares the client manifest with the loose files on disk and the
// entries of data.zip. Reads the disk only.
namespace core {

// Every download is staged at stagingDir/path until the whole pass has arrived.
enum class PlanItemKind {
    looseFile,     // then moved to clientDir/path
    contentEntry,  // then merged into data.zip
};

struct PlanItem {
    DownloadItem item;  // destDir: the staging folder
    PlanItemKind kind = PlanItemKind::looseFile;
};

struct UpdatePlan {
    // Manifest order. A deque: it grows without copying, and a pass hands its items on one by
    // one, so that a large client's records are never held twice.
    std::deque<PlanItem> downloads;
    std::vector<std::string> contentEntries;  // every content entry: the next data.zip's list
    std::uint64_t totalBytes = 0;             // manifest sizes of the downloads
    bool needMerge = false;                   // data.zip must be rebuilt (or removed)
    // Entries already right in data.zip that also sit in the staging folder; they must go
    // before downloading so that the old staged copy cannot override the archive.
    std::vector<std::string> staleStaged;
    // Loose files that differ on disk whose new version an earlier pass already staged and
    // verified: moved into place with the downloads, not fetched again.
    std::vector<std::string> stagedLoose;
};

// Whether the client differs from what the plan was made for.
inline bool planChangesClient(const UpdatePlan& plan) {
    return !plan.downloads.empty() || plan.needMerge || !plan.stagedLoose.empty();
}

// A staged file from an earlier run that can be used as it is. size 0: not compared.
bool stagedFileMatches(const std::string& path, std::uint64_t size, const std::string& sha256);
// The same for a file below a folder the launcher owns, reached without passing a link.
bool stagedFileMatches(const platform::OwnedFolder& folder, const std::string& rel,
                       std::uint64_t size, const std::string& sha256);

// zipDigests: cachedDataZipHashes for a normal update, hashDataZipEntries for a repair.
UpdatePlan buildUpdatePlan(const std::string& filesBase, const Manifest& manifest,
                           const ClientDataRules& rules, const EntryDigests& zipDigests,
                           const std::string& clientDir, const std::string& stagingDir);

// Path -> digest of the manifest's files that exist under dir as regular files reached without
// passing a link (through the file cache).
std::map<std::string, std::string> hashLocalFiles(const Manifest& manifest, const std::string& dir);

// Manifest files whose local digest is missing or different, in manifest order.
std::vector<DownloadItem> planDownloads(const Manifest& manifest,
                                        const std::map<std::string, std::string>& localDigests,
                                        const std::string& filesBase,
                                        std::uint64_t* totalBytes = nullptr);

}  // namespace core
