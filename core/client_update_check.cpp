#include "core/client_update_check.h"

#include "base/log.h"
#include "base/paths.h"
#include "core/client_commit.h"
#include "core/client_data_rules.h"
#include "core/digest_cache.h"
#include "core/game_launch.h"
#include "core/manifest.h"
#include "core/update_plan.h"
#include "core/update_server.h"

namespace core {

void ClientUpdateCheck::startCheck(const LauncherConfig& config, const UserSettings& settings) {
    lastCheckCounted_ = false;
    lastCheckFailed_ = false;
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> lock(publishMutex_);
        generation = generation_;
        manifest_.reset();
    }
    worker_.start(
        [this, config, &settings, generation] { runCheck(config, settings, generation); });
}

void ClientUpdateCheck::discardRunning() {
    std::lock_guard<std::mutex> lock(publishMutex_);
    ++generation_;
}

std::shared_ptr<const Manifest> ClientUpdateCheck::takeManifest() {
    std::lock_guard<std::mutex> lock(publishMutex_);
    return std::move(manifest_);
}

void ClientUpdateCheck::publish(unsigned generation, int state,
                                std::shared_ptr<const Manifest> manifest) {
    std::lock_guard<std::mutex> lock(publishMutex_);
    if (generation != generation_) {
        logInfo("client-update: check dropped, an update ran meanwhile");
        return;
    }
    state_ = state;
    lastCheckFailed_ = !manifest;
    manifest_ = std::move(manifest);
    lastCheckCounted_ = true;
}

void ClientUpdateCheck::runCheck(const LauncherConfig& config, const UserSettings& settings,
                                 unsigned generation) {
    const std::atomic<bool>& stop = worker_.cancelFlag();
    const CancelFn cancelled = [&stop] { return stop.load(); };
    std::optional<Manifest> manifest = fetchClientManifest(config.updaterUrl, cancelled);
    if (stop) return;
    if (!manifest) {
        // Without the server an installed client may still be played.
        publish(generation, clientExeExists(config, settings) ? UpToDate : Available, nullptr);
        return;
    }
    const auto zipDigests = cachedDataZipHashes(dataZipPath());
    const ClientDataRules rules = fetchClientDataRules(config.updaterUrl, cancelled);
    const UpdatePlan plan = buildUpdatePlan(clientFilesBase(config.updaterUrl), *manifest, rules,
                                            *zipDigests, clientDir(), stagingDir());
    if (stop) return;
    // An update that was killed while switching its files is finished by the next pass.
    const bool available = planChangesClient(plan) || !clientExeExists(config, settings) ||
                           commitPending(platform::OwnedFolder(clientDir()));
    if (available) logInfo("client-update: available (installed state differs from server)");
    publish(generation, available ? Available : UpToDate,
            std::make_shared<const Manifest>(std::move(*manifest)));
}

}  // namespace core
