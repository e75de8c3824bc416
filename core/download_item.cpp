#include "core/download_item.h"

#include "core/http_client.h"

namespace core {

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
