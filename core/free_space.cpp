#include "core/free_space.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>

#include "base/file_util.h"
#include "core/download_engine.h"
#include "platform/disk_space.h"

namespace core {

namespace {

// Headers of one entry: local, central and ZIP64 records, the name twice, a data descriptor.
std::uint64_t entryOverhead(const std::string& name) {
    return 128 + 2 * static_cast<std::uint64_t>(name.size());
}

// zlib's bound for what deflate makes of data it cannot shrink.
std::uint64_t deflateBound(std::uint64_t size) {
    return size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
}

// The old data.zip, asked entry by entry: its own index serves, so a pass over a large archive
// holds no second list of its names.
class OldArchive {
  public:
    explicit OldArchive(const std::string& path) {
        int error = 0;
        archive_ = zip_open(path.c_str(), ZIP_RDONLY, &error);
    }
    ~OldArchive() {
        if (archive_) zip_discard(archive_);
    }
    OldArchive(const OldArchive&) = delete;
    OldArchive& operator=(const OldArchive&) = delete;

    std::optional<std::uint64_t> compressedSize(const std::string& name) const {
        if (!archive_) return std::nullopt;
        const zip_int64_t index = zip_name_locate(archive_, name.c_str(), 0);
        zip_stat_t st;
        zip_stat_init(&st);
        if (index < 0 || zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_COMP_SIZE)) {
            return std::nullopt;
        }
        return st.comp_size;
    }

  private:
    zip_t* archive_ = nullptr;
};

// Sums what downloads write, one item at a time, so that no list of them is copied.
class DownloadBytes {
  public:
    void add(const DownloadItem& item) {
        if (item.size > 0) {
            sized_ += item.size;
        } else {
            unsized_.push_back(static_cast<std::uint64_t>(transferLimit(item)));
        }
    }
    std::uint64_t total() {
        const std::size_t counted = std::min<std::size_t>(unsized_.size(), kMaxDownloadWorkers);
        const auto countedEnd = unsized_.begin() + static_cast<std::ptrdiff_t>(counted);
        std::partial_sort(unsized_.begin(), countedEnd, unsized_.end(), std::greater<>());
        return std::accumulate(unsized_.begin(), countedEnd, sized_);
    }

  private:
    std::uint64_t sized_ = 0;
    std::vector<std::uint64_t> unsized_;
};

}  // namespace

std::uint64_t bytesDownloadsWrite(const std::vector<DownloadItem>& items) {
    DownloadBytes bytes;
    for (const DownloadItem& item : items)
        bytes.add(item);
    return bytes.total();
}

std::uint64_t bytesPassWrites(const UpdatePlan& plan, const Manifest& manifest,
                              const std::string& dataZipPath, const std::string& stagingDir,
                              const std::vector<DownloadItem>& alongside) {
    DownloadBytes downloads;
    for (const DownloadItem& item : alongside)
        downloads.add(item);
    for (const PlanItem& p : plan.downloads)
        downloads.add(p.item);
    std::uint64_t bytes = downloads.total();
    if (!plan.needMerge) return bytes;
    // The plan's downloads follow the manifest's path order.
    const auto isDownloaded = [&](const std::string& name) {
        const auto at = std::lower_bound(
            plan.downloads.begin(), plan.downloads.end(), name,
            [](const PlanItem& p, const std::string& n) { return p.item.relPath < n; });
        return at != plan.downloads.end() && at->item.relPath == name;
    };
    const OldArchive old(dataZipPath);
    // Before the pass's downloads there is mostly no staging folder: nothing to ask per entry.
    const bool anyStaged = isDirectory(stagingDir);
    for (const std::string& name : plan.contentEntries) {
        const bool staged = anyStaged && fileExists(joinPath(stagingDir, name));
        const std::optional<std::uint64_t> kept =
            isDownloaded(name) || staged ? std::nullopt : old.compressedSize(name);
        const auto entry = manifest.find(name);
        const std::uint64_t size = entry != manifest.end() ? entry->second.size : 0;
        bytes += (kept ? *kept : deflateBound(size)) + entryOverhead(name);
    }
    return bytes;
}

std::optional<SpaceShortfall> spaceShortfall(std::uint64_t needed, const std::string& folder) {
    std::filesystem::path at(folder);
    while (!at.empty() && !isDirectory(at.string()) && at.has_parent_path() &&
           at.parent_path() != at) {
        at = at.parent_path();
    }
    const std::optional<std::uint64_t> available = platform::freeDiskSpace(at.string());
    if (!available || needed <= *available) return std::nullopt;
    return SpaceShortfall{needed, *available};
}

}  // namespace core
