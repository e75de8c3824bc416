#include "core/download_item.h"

#include <algorithm>
#include <limits>

#include "core/http_client.h"

namespace core {

std::int64_t transferLimit(const DownloadItem& item) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (item.size == 0 && item.sha256 == kEmptyFileDigest) return kDownloadSizeSlack;
    if (item.size == 0) return static_cast<std::int64_t>(std::min(item.unsizedLimit, kMax));
    return static_cast<std::int64_t>(std::min(item.size, kMax - kDownloadSizeSlack)) +
           kDownloadSizeSlack;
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
