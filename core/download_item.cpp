#include "core/download_item.h"

#include <algorithm>
#include <limits>

#include "core/http_client.h"

namespace core {

namespace {

// A manifest gives an empty file no size; its digest says what it holds.
bool knownEmpty(const DownloadItem& item) {
    return item.size == 0 && item.sha256 == kEmptyFileDigest;
}

}  // namespace

std::int64_t transferLimit(const DownloadItem& item) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (knownEmpty(item)) return kDownloadSizeSlack;
    if (item.size == 0) return static_cast<std::int64_t>(std::min(item.unsizedLimit, kMax));
    return static_cast<std::int64_t>(std::min(item.size, kMax - kDownloadSizeSlack)) +
           kDownloadSizeSlack;
}

std::uint64_t expectedBytes(const DownloadItem& item) {
    if (item.size > 0) return item.size;
    if (knownEmpty(item)) return 0;
    return std::min(kUnsizedFileEstimate, item.unsizedLimit);
}

DownloadItem makeDownloadItem(const std::string& filesBase, const std::string& relPath,
                              const ManifestEntry& entry) {
    DownloadItem item;
    item.url = fileUrl(filesBase, relPath, entry.sha256);
    item.relPath = relPath;
    item.sha256 = entry.sha256;
    item.size = entry.size;
    return item;
}

}  // namespace core
