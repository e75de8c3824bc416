#include "core/free_space.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <set>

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

// Compressed size of every entry of the archive; empty when there is none.
std::map<std::string, std::uint64_t> compressedSizes(const std::string& path) {
    std::map<std::string, std::uint64_t> sizes;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) return sizes;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        if ((st.valid & ZIP_STAT_NAME) && (st.valid & ZIP_STAT_COMP_SIZE)) {
            sizes[st.name] = st.comp_size;
        }
    }
    zip_discard(archive);
    return sizes;
}

}  // namespace

std::uint64_t bytesDownloadsWrite(const std::vector<DownloadItem>& items) {
    std::uint64_t sized = 0;
    std::vector<std::uint64_t> unsized;
    for (const DownloadItem& item : items) {
        if (item.size > 0) {
            sized += item.size;
        } else {
            unsized.push_back(static_cast<std::uint64_t>(transferLimit(item)));
        }
    }
    const std::size_t counted = std::min<std::size_t>(unsized.size(), kMaxDownloadWorkers);
    std::partial_sort(unsized.begin(), unsized.begin() + static_cast<std::ptrdiff_t>(counted),
                      unsized.end(), std::greater<>());
    return std::accumulate(unsized.begin(), unsized.begin() + static_cast<std::ptrdiff_t>(counted),
                           sized);
}

std::uint64_t bytesPassWrites(const UpdatePlan& plan, const Manifest& manifest,
                              const std::string& dataZipPath, const std::string& stagingDir,
                              const std::vector<DownloadItem>& alongside) {
    std::vector<DownloadItem> items = alongside;
    std::set<std::string> downloaded;
    for (const PlanItem& p : plan.downloads) {
        items.push_back(p.item);
        downloaded.insert(p.item.relPath);
    }
    std::uint64_t bytes = bytesDownloadsWrite(items);
    if (!plan.needMerge) return bytes;
    const std::map<std::string, std::uint64_t> kept = compressedSizes(dataZipPath);
    for (const std::string& name : plan.contentEntries) {
        const auto old = kept.find(name);
        const bool fresh = downloaded.count(name) > 0 || old == kept.end() ||
                           fileExists(joinPath(stagingDir, name));
        const auto entry = manifest.find(name);
        const std::uint64_t size = entry != manifest.end() ? entry->second.size : 0;
        bytes += (fresh ? deflateBound(size) : old->second) + entryOverhead(name);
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
