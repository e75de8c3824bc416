#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/asset_sync.h"
#include "core/client_update_check.h"
#include "core/game_launch.h"
#include "core/launcher_config.h"
#include "core/news.h"
#include "core/self_update.h"
#include "core/update_progress.h"
#include "core/updater_driver.h"
#include "core/user_settings.h"

namespace core {

// What the main button does right now.
enum class PrimaryAction { Busy, Retry, Update, Play, None };
PrimaryAction derivePrimaryAction(bool updaterRunning, const UpdateProgress& progress,
                                  int checkState);

enum PlayRequest : int { NoPlayRequest = 0, StartupPlayRequest = 1, ExplicitPlayRequest = 2 };

// The application's state and the player's actions. Owned and ticked by the frame loop (or the
// command-line tool); every method runs on the main thread unless it says otherwise.
class AppController {
  public:
    AppController();
    ~AppController();
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // Loads configuration and settings and picks the language; false when the configuration
    // is invalid (configError() says why). Starts no thread.
    bool boot();
    // The same with a configuration in hand instead of the one beside the executable.
    bool boot(const LauncherConfig& config);
    // now: seconds on a monotonic clock.
    void tick(double now);

    bool requestPlay();
    // Also runs on the updater thread (play after update).
    bool play();
    void startUpdate(UpdateMode mode, bool playAfter) { startUpdate(mode, playAfter, false); }
    void update(bool playAfter) { startUpdate(UpdateMode::Normal, playAfter); }
    // The update that the check which just ended found to be needed: it plans from that check's
    // manifest instead of fetching it again.
    void updateAfterCheck(bool playAfter) { startUpdate(UpdateMode::Normal, playAfter, true); }
    void repair() { startUpdate(UpdateMode::Repair, false); }
    void clearData() { startUpdate(UpdateMode::ClearData, false); }
    // Stops a running pass for the player; files already verified stay for the next one, and
    // the game that was to start after it is not started (the log says so). False, and nothing
    // changes, once the pass can no longer be stopped.
    bool cancelUpdate();
    bool updateCancellable() const { return updater_.cancellable(); }
    // The game is not started when the running pass ends, whether or not the pass could still
    // be stopped (Ctrl-C in brevane-cli); true when a start was pending.
    bool dropPlayAfterUpdate();
    void installLauncherUpdate();
    void setLanguage(const std::string& code);
    // 0 nothing, 1 client update available, 2 launcher update ready; edge-triggered.
    int pollNotification(bool windowHidden);

    UpdateProgress progressSnapshot() const { return progress_.snapshot(); }

    // The game and the shell, for the interface; see game_launch.h.
    bool isClientRunning() const { return core::isClientRunning(config_); }
    bool clientExeExists() const { return core::clientExeExists(config_, settings_); }
    std::string clientExePath() const { return core::clientExePath(config_, settings_); }
    LaunchResult launchGame() { return core::launchGame(config_, settings_); }
    void openLink(const std::string& url) const { core::openLink(url); }
    void openClientFolder() const { core::openClientFolder(); }
    const LauncherConfig& config() const { return config_; }
    UserSettings& settings() { return settings_; }
    const std::string& configError() const { return configError_; }
    bool updaterRunning() const { return updater_.running(); }
    int checkState() const { return clientCheck_.state(); }
    bool checkRunning() const { return clientCheck_.isRunning(); }
    int playRequest() const { return playRequest_; }
    SelfUpdateState selfUpdateState() const { return selfUpdate_.state(); }
    bool installerRefused() const { return selfUpdate_.refusedUntrusted(); }
    bool selfUpdateBusy() const { return selfUpdate_.isBusy(); }
    std::shared_ptr<const NewsState> news() const { return news_.snapshot(); }
    bool servicesIdle() const;
    // Whether the last play() started the game, and whether it was refused because another
    // program worked on the client folder.
    bool lastPlayStarted() const { return lastPlayStarted_; }
    bool lastPlayBusy() const { return lastPlayBusy_; }

    // The services themselves, for the command-line tool's single-purpose commands.
    ClientUpdateCheck& clientCheck() { return clientCheck_; }
    NewsService& newsService() { return news_; }
    SelfUpdater& selfUpdater() { return selfUpdate_; }
    UpdaterDriver& updater() { return updater_; }

    // One-shot requests to the frame loop, taken with exchange(false).
    std::atomic<bool>& closeRequest() { return closeRequest_; }
    std::atomic<bool>& quitRequest() { return quitRequest_; }
    bool takeShowWindowRequest();
    std::atomic<bool>& updaterAssetsChanged() { return updater_.assetsChanged(); }
    std::atomic<bool>& syncBackgroundChanged() { return assetSync_.backgroundChanged(); }

  private:
    bool bootWith(const LauncherConfig* given);
    void startPeriodicServices(double now);
    void writePendingClientLocale();
    bool startGame(bool passHoldsFolder);
    void startUpdate(UpdateMode mode, bool playAfter, bool afterCheck);

    LauncherConfig config_;
    UserSettings settings_;
    ProgressRecord progress_;
    UpdaterDriver updater_;
    NewsService news_;
    SelfUpdater selfUpdate_;
    ClientUpdateCheck clientCheck_;
    AssetSync assetSync_;
    double lastPeriodicCheck_ = -1.0;
    int playRequest_ = StartupPlayRequest;
    bool showWindowRequest_ = false;
    std::atomic<bool> playAfterUpdate_{false};
    bool checkWasRunning_ = false;
    bool lastClientUpdateAvailable_ = false;
    bool lastLauncherUpdateReady_ = false;
    bool notificationsArmed_ = false;
    std::atomic<bool> closeRequest_{false};
    std::atomic<bool> quitRequest_{false};
    std::atomic<bool> lastPlayStarted_{false};
    std::atomic<bool> lastPlayBusy_{false};
    std::string configError_;
    std::string pendingClientLocale_;  // chosen but not yet in config.otml
    double nextLocaleTry_ = 0;
};

}  // namespace core
