#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "core/launcher_config.h"
#include "core/manifest.h"
#include "core/user_settings.h"
#include "core/worker.h"

namespace core {

enum ClientCheckState : int { NotChecked = 0, UpToDate = 1, Available = 2 };

// A dry run of the update plan on its own thread: does the installed client differ from the
// server's? Changes nothing on disk.
class ClientUpdateCheck {
  public:
    ClientUpdateCheck() : worker_("client-update check") {}
    ~ClientUpdateCheck() { stop(); }

    void startCheck(const LauncherConfig& config, const UserSettings& settings);
    int state() const { return state_.load(); }
    bool isRunning() const { return worker_.running(); }
    void stop() { worker_.stop(); }
    // The running check looked at a client that is about to change (an update starts): its
    // finding would be stale, so it is dropped and the state stays as it was.
    void discardRunning();
    // Whether the last check that ended set the state; false when it was dropped or stopped.
    bool lastCheckCounted() const { return lastCheckCounted_.load(); }
    // Whether that check got no usable client manifest (server unreachable, an HTTP error, a
    // document refused or invalid): its state then only says whether the client is installed,
    // nothing about the server's version.
    bool lastCheckFailed() const { return lastCheckFailed_.load(); }
    // The verified client manifest of the last check that counted, once: an update started
    // because of that very finding plans from it instead of fetching it again. Nothing after a
    // failed, dropped or stopped check, or once a new check has begun.
    std::shared_ptr<const Manifest> takeManifest();

  private:
    void runCheck(const LauncherConfig& config, const UserSettings& settings, unsigned generation);
    // Sets the state unless the check that found it was dropped meanwhile.
    void publish(unsigned generation, int state, std::shared_ptr<const Manifest> manifest);

    std::atomic<int> state_{NotChecked};
    std::atomic<bool> lastCheckCounted_{false};
    std::atomic<bool> lastCheckFailed_{false};
    std::mutex publishMutex_;  // makes dropping and publishing one step each
    unsigned generation_ = 0;
    std::shared_ptr<const Manifest> manifest_;  // under publishMutex_
    Worker worker_;
};

}  // namespace core
