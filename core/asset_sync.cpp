#include "core/asset_sync.h"

#include <algorithm>
#include <thread>

#include "base/log.h"
#include "base/paths.h"
#include "core/client_data_rules.h"
#include "core/download_engine.h"
#include "core/manifest.h"
#include "core/staging_area.h"
#include "core/update_plan.h"
#include "core/update_server.h"
#include "platform/owned_folder.h"

namespace core {

const std::vector<std::string>& assetExclusionPatterns() {
    static const std::vector<std::string> patterns = {
        "*.exe", "*.deb", "*.pkg", "*.dmg", "launcher-*", "setup-*", "SHA256SUMS*"};
    return patterns;
}

int downloadWorkerCount() {
    const int n = static_cast<int>(std::thread::hardware_concurrency());
    return n <= 0 ? 4 : std::min(n, 6);
}

AssetPlan planAssets(const LauncherConfig& config, const CancelFn& shouldCancel) {
    AssetPlan plan;
    std::optional<Manifest> manifest = fetchManifest(launcherManifestUrl(config.updaterUrl),
                                                     kLauncherManifestTimeout, shouldCancel);
    if (!manifest) return plan;
    for (auto it = manifest->begin(); it != manifest->end();) {
        it = matchesAnyPattern(baseName(it->first), assetExclusionPatterns()) ? manifest->erase(it)
                                                                              : std::next(it);
    }
    const std::string dir = assetsDir();
    const auto local = hashLocalFiles(*manifest, dir);
    plan.items =
        planDownloads(*manifest, local, launcherFilesBase(config.updaterUrl), &plan.totalBytes);
    for (DownloadItem& item : plan.items) {
        item.destDir = dir;
        item.root = launcherDataDir();
        if (item.relPath == config.background) plan.backgroundChanged = true;
    }
    logInfo("launcher assets plan: " + std::to_string(plan.items.size()) + " downloads, " +
            std::to_string(plan.totalBytes) + " bytes");
    return plan;
}

bool backgroundNeedsReload(const AssetPlan& plan, const std::vector<DownloadItem>& failed,
                           const LauncherConfig& config) {
    if (!plan.backgroundChanged) return false;
    return std::none_of(failed.begin(), failed.end(),
                        [&](const DownloadItem& f) { return f.relPath == config.background; });
}

void AssetSync::startAssetSync(const LauncherConfig& config) {
    worker_.start([this, config] { run(config); });
}

void AssetSync::run(const LauncherConfig& config) {
    std::atomic<bool>& stop = worker_.cancelFlag();
    const AssetPlan plan = planAssets(config, [&stop] { return stop.load(); });
    if (stop) return;
    std::vector<DownloadItem> failed;
    if (!plan.items.empty()) {
        DownloadEngine engine(downloadWorkerCount(), 3, kFileStallMs, DownloadCallbacks{});
        for (const DownloadItem& item : plan.items)
            engine.add(item);
        failed = engine.runAll(&stop);
        if (stop) return;
        if (backgroundNeedsReload(plan, failed, config)) backgroundChanged_ = true;
    }
    // What killed runs left in the data folder's reserved folder goes once a sync succeeds.
    if (failed.empty()) {
        platform::OwnedFolder data(launcherDataDir());
        removeStaleStaging(data);
    }
}

}  // namespace core
