#pragma once

#include <atomic>

#include "core/launcher_config.h"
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

  private:
    void runCheck(const LauncherConfig& config, const UserSettings& settings);

    std::atomic<int> state_{NotChecked};
    Worker worker_;
};

}  // namespace core
