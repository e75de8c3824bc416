#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/download_item.h"
#include "core/http_client.h"
#include "core/launcher_config.h"
#include "core/worker.h"

namespace core {

// What the launcher's assets folder lacks against the server's launcher manifest.
struct AssetPlan {
    std::vector<DownloadItem> items;  // destDir = the assets folder
    std::uint64_t totalBytes = 0;
    bool backgroundChanged = false;  // one item is the configured background
};

// Installers and checksum lists share the server folder but never belong in the assets.
const std::vector<std::string>& assetExclusionPatterns();

AssetPlan planAssets(const LauncherConfig& config, const CancelFn& shouldCancel);
// The background was replaced: it was planned and its download did not fail.
bool backgroundNeedsReload(const AssetPlan& plan, const std::vector<DownloadItem>& failed,
                           const LauncherConfig& config);

// Hardware threads for parallel downloads: 4 when unknown, at most 6.
int downloadWorkerCount();

// Keeps the assets folder in step on its own thread, between updates.
class AssetSync {
  public:
    AssetSync() : worker_("asset sync") {}
    ~AssetSync() { stopAssetSync(); }

    // Joins an earlier run, then syncs a copy of config on the "asset sync" thread.
    void startAssetSync(const LauncherConfig& config);
    // Cancels the transfers and waits for the thread; before every updater pass.
    void stopAssetSync() { worker_.stop(); }
    bool running() const { return worker_.running(); }
    // Set when the background file was replaced; the frame loop takes it.
    std::atomic<bool>& backgroundChanged() { return backgroundChanged_; }

  private:
    void run(const LauncherConfig& config);

    std::atomic<bool> backgroundChanged_{false};
    Worker worker_;
};

}  // namespace core
