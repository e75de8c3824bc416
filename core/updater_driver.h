#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/download_item.h"
#include "core/launcher_config.h"
#include "core/manifest.h"
#include "core/update_progress.h"
#include "core/user_settings.h"
#include "core/worker.h"

namespace platform {
class OwnedFolder;
}

namespace core {

struct UpdatePlan;
struct AssetPlan;

enum class UpdateMode : int { Normal = 0, Repair = 1, ClearData = 2 };
const char* updateModeName(UpdateMode mode);

// How the last pass ended: with the client usable, with an error or notice, or stopped before
// either (cancelled by the player or at shutdown).
enum class PassOutcome : int { None = 0, Done = 1, Failed = 2, Cancelled = 3 };

// Runs one update, repair or data clearing on the "updater" thread and publishes its progress
// and outcome into the controller's progress record.
class UpdaterDriver {
  public:
    // onFinish runs on the updater thread after a pass that ended up to date or with the client
    // missing, unless it was cancelled.
    UpdaterDriver(const LauncherConfig& config, const UserSettings& settings,
                  ProgressRecord& progress, std::function<void()> onFinish);
    ~UpdaterDriver() { worker_.stop(); }

    // Cancels and waits for a running pass, then starts a new one. checked: the client manifest
    // that the check which asked for this pass fetched and verified a moment ago; without one the
    // pass fetches its own.
    void start(UpdateMode mode, std::shared_ptr<const Manifest> checked = nullptr);
    bool running() const { return worker_.running(); }
    // Whether the last pass found another one working on the client folder and left it alone
    // (busy; a lock that cannot be had at all is a failed pass).
    bool refused() const { return refused_; }
    void cancel() { worker_.cancelFlag() = true; }
    // Cancels for the player: the pass stops and says so. False, and nothing changes, once the
    // pass can no longer be stopped (its merge or data clearing has begun) or has ended.
    bool cancelByPlayer();
    // Whether cancelByPlayer would still stop the running pass.
    bool cancellable() const { return running() && phase_ == kRunning; }
    void stop() { worker_.stop(); }
    // Of the last pass that ended; read once running() is false.
    PassOutcome lastOutcome() const { return outcome_.load(); }
    // Set after a successful update replaced the background; the frame loop takes it.
    std::atomic<bool>& assetsChanged() { return assetsChanged_; }

  private:
    static constexpr int kSlots = 6;

    void passBody(const std::shared_ptr<const Manifest>& checked);
    void updatePass(const std::shared_ptr<const Manifest>& checked);
    void clearDataPass();
    std::vector<DownloadItem> downloadRun(UpdatePlan& plan, const AssetPlan& assets,
                                          bool needStaging);
    // Builds the new data.zip and switches it and the staged loose files into place in one
    // recorded step.
    bool applyUpdate(UpdatePlan& plan, const Manifest& manifest, std::string& error);
    // Finishes a switch that a killed pass left half done; false when that fails.
    bool finishInterruptedUpdate();
    void finish();
    void settleOutcome();
    // Past this point the pass is not cancelled by the player; false when the player was first.
    bool commit();
    void tickerLoop(const std::atomic<bool>& tickerRunning);
    void repairPatternPass(platform::OwnedFolder& client,
                           const std::vector<std::string>& clientPatterns);
    // A stage before the downloads, shown so that the first seconds of a pass are not blank.
    void showStage(const std::string& text);
    std::string detail() const;
    void setDetail(const std::string& text);
    bool cancelled() const { return worker_.cancelled(); }

    const LauncherConfig& config_;
    const UserSettings& settings_;
    ProgressRecord& progress_;
    std::function<void()> onFinish_;

    UpdateMode mode_ = UpdateMode::Normal;
    std::atomic<bool> assetsChanged_{false};
    std::atomic<bool> refused_{false};
    std::atomic<std::int64_t> bytesDone_{0};
    int totalFiles_ = 0;
    std::int64_t bytesTotal_ = 0;  // planned; written before the ticker starts
    std::atomic<int> filesDone_{0};
    mutable std::mutex detailMutex_;
    std::string detail_;
    std::array<std::atomic<float>, kSlots> slotFraction_{};
    std::array<std::atomic<std::int64_t>, kSlots> slotTimeMs_{};
    std::atomic<bool> mergePhase_{false};
    enum Phase : int { kRunning, kCancelledByPlayer, kCommitted };
    std::atomic<int> phase_{kCommitted};
    std::atomic<PassOutcome> outcome_{PassOutcome::None};
    Worker worker_;
};

}  // namespace core
