#include "core/client_update_check.h"

#include "core/client_data_rules.h"
#include "core/digest_cache.h"
#include "core/game_launch.h"
#include "core/log.h"
#include "core/manifest.h"
#include "core/paths.h"
#include "core/update_plan.h"
#include "core/update_server.h"

namespace core {

void ClientUpdateCheck::startCheck(const LauncherConfig& config, const UserSettings& settings) {
    worker_.start([this, config, &settings] { runCheck(config, settings); });
}

void ClientUpdateCheck::runCheck(const LauncherConfig& config, const UserSettings& settings) {
    const std::atomic<bool>& stop = worker_.cancelFlag();
    const CancelFn cancelled = [&stop] { return stop.load(); };
    std::optional<Manifest> manifest = fetchClientManifest(config.updaterUrl, cancelled);
    if (stop) return;
    if (!manifest) {
        // Without the server an installed client may still be played.
        state_ = clientExeExists(config, settings) ? UpToDate : Available;
        return;
    }
    const auto zipDigests = cachedDataZipHashes(dataZipPath());
    const ClientDataRules rules = fetchClientDataRules(config.updaterUrl, cancelled);
    const UpdatePlan plan = buildUpdatePlan(clientFilesBase(config.updaterUrl), *manifest, rules,
                                            zipDigests, clientDir(), stagingDir());
    if (stop) return;
    if (!plan.downloads.empty() || plan.needMerge || !clientExeExists(config, settings)) {
        logInfo("client-update: available (installed state differs from server)");
        state_ = Available;
    } else {
        state_ = UpToDate;
    }
}

}  // namespace core
