#include "core/app_controller.h"

#include <stdexcept>

#include "base/log.h"
#include "base/paths.h"
#include "core/accepted_versions.h"
#include "core/client_commit.h"
#include "core/client_locale.h"
#include "core/client_lock.h"
#include "core/document_trust.h"
#include "core/game_launch.h"
#include "core/localisation.h"
#include "core/startup_language.h"

namespace core {

namespace {

constexpr double kServicePeriodSeconds = 300.0;
// How often a locale waiting for another program's pass on the client folder is tried again.
constexpr double kLocaleRetrySeconds = 3.0;

}  // namespace

PrimaryAction derivePrimaryAction(bool updaterRunning, const UpdateProgress& progress,
                                  int checkState) {
    if (updaterRunning) return PrimaryAction::Busy;
    if (progress.failed) return PrimaryAction::Retry;
    if (progress.done) return PrimaryAction::Play;
    if (checkState == Available) return PrimaryAction::Update;
    if (checkState == UpToDate) return PrimaryAction::Play;
    return PrimaryAction::None;
}

AppController::AppController()
    : updater_(config_, settings_, progress_, [this] {
          // The pass that just ended still holds the client folder.
          if (playAfterUpdate_.exchange(false)) startGame(/*passHoldsFolder=*/true);
      }) {}

AppController::~AppController() {
    assetSync_.stopAssetSync();
    clientCheck_.stop();
    selfUpdate_.stop();
    news_.stop();
    updater_.stop();
    // A language chosen while a pass ran still reaches the game, unless another program holds
    // its folder right now.
    if (!pendingClientLocale_.empty()) writePendingClientLocale();
    if (!pendingClientLocale_.empty()) {
        logInfo("locale " + pendingClientLocale_ +
                " not written to the game's settings: another program works on the client folder");
    }
}

bool AppController::boot() {
    return bootWith(nullptr);
}

bool AppController::boot(const LauncherConfig& config) {
    return bootWith(&config);
}

bool AppController::bootWith(const LauncherConfig* given) {
    logInfo("boot start");
    config_ = given ? *given : loadLauncherConfig();
    settings_.load();
    chooseStartupLanguage(settings_, &pendingClientLocale_);
    try {
        validate(config_);
    } catch (const std::exception& e) {
        configError_ = e.what();
        logError("config invalid: " + configError_);
        return false;
    }
    logInfo("config loaded, updaterUrl=" + config_.updaterUrl);
    configureDocumentTrust(config_.updaterUrl, config_.trustedKeys,
                           launcherFile(kAcceptedVersionsFile));
    news_.loadNewsCache();
    return true;
}

bool AppController::servicesIdle() const {
    return !updater_.running() && !clientCheck_.isRunning() && !selfUpdate_.isBusy() &&
           !assetSync_.running() && !news_.running();
}

void AppController::startPeriodicServices(double now) {
    lastPeriodicCheck_ = now;
    clientCheck_.startCheck(config_, settings_);
    selfUpdate_.startCheck(config_.updaterUrl);
    assetSync_.startAssetSync(config_);
    news_.startNewsFetch(config_.updaterUrl);
}

void AppController::tick(double now) {
    if (!pendingClientLocale_.empty() && !updater_.running() && now >= nextLocaleTry_) {
        writePendingClientLocale();
        nextLocaleTry_ = now + kLocaleRetrySeconds;
    }
    if (servicesIdle() &&
        (lastPeriodicCheck_ < 0 || now - lastPeriodicCheck_ >= kServicePeriodSeconds)) {
        startPeriodicServices(now);
    }

    // A check that just found an update replaces an earlier "up to date" on the button.
    const bool checkRunningNow = clientCheck_.isRunning();
    if (checkWasRunning_ && !checkRunningNow && !updater_.running() &&
        clientCheck_.lastCheckCounted() && clientCheck_.state() == Available &&
        progress_.snapshot().done) {
        progress_.write(UpdateProgress{});
    }
    checkWasRunning_ = checkRunningNow;

    if (playRequest_ == NoPlayRequest || clientCheck_.isRunning()) return;
    const int state = clientCheck_.state();
    if (state != UpToDate && state != Available) return;
    const bool isExplicit = playRequest_ == ExplicitPlayRequest;
    const bool wanted = isExplicit || settings_.autoPlay();
    playRequest_ = NoPlayRequest;
    if (state == Available) {
        if (!core::isClientRunning(config_)) updateAfterCheck(wanted);
        showWindowRequest_ = isExplicit;
    } else if (wanted) {
        const bool started = play();
        showWindowRequest_ = !started && isExplicit;
    }
}

bool AppController::requestPlay() {
    const UpdateProgress snapshot = progress_.snapshot();
    if (derivePrimaryAction(updater_.running(), snapshot, clientCheck_.state()) !=
        PrimaryAction::Play) {
        return false;
    }
    if (playRequest_ == NoPlayRequest) {
        playRequest_ = ExplicitPlayRequest;
        if (!clientCheck_.isRunning()) {
            clientCheck_.startCheck(config_, settings_);
            checkWasRunning_ = true;
        }
    }
    return true;
}

bool AppController::play() {
    return startGame(/*passHoldsFolder=*/false);
}

bool AppController::startGame(bool passHoldsFolder) {
    lastPlayBusy_ = false;
    // Not while another program replaces the client's files: the game would start half old,
    // half new.
    ClientFolderLock lock;
    const LockResult locked = passHoldsFolder ? LockResult::taken : lock.acquire();
    if (locked == LockResult::busy) {
        lastPlayStarted_ = false;
        lastPlayBusy_ = true;
        logWarn("play refused: another update of this client is running");
        progress_.setStatusText(tr("updateBusy"));
        return false;
    }
    // An update killed while it switched the files left them part old, part new until its
    // record is carried out.
    if (!passHoldsFolder) {
        platform::OwnedFolder client(clientDir());
        PendingCommit pending = PendingCommit::none;
        if (locked == LockResult::taken) {
            pending = completePendingCommit(client);
        } else if (commitPending(client)) {
            pending = PendingCommit::failed;  // not to be finished without the lock
        }
        if (pending == PendingCommit::failed || pending == PendingCommit::unreadable) {
            lastPlayStarted_ = false;
            logWarn("play refused: an interrupted update left the client incomplete");
            progress_.setStatusText(tr("updateFailed"));
            return false;
        }
    }
    if (!core::clientExeExists(config_, settings_)) {
        lastPlayStarted_ = false;
        logWarn("play: client missing");
        progress_.setStatusText(tr("clientMissing"));
        return false;
    }
    logInfo("play: launching game");
    const LaunchResult result = core::launchGame(config_, settings_);
    if (result.closeAfter) closeRequest_.exchange(true);
    lastPlayStarted_ = result.launched;
    return result.launched;
}

void AppController::startUpdate(UpdateMode mode, bool playAfter, bool afterCheck) {
    if (updater_.running()) return;
    if (core::isClientRunning(config_)) {
        logWarn("update blocked: client running");
        progress_.setStatusText(tr("clientRunning"));
        return;
    }
    assetSync_.stopAssetSync();
    // A check still running looked at the client before this pass changes it.
    clientCheck_.discardRunning();
    playRequest_ = NoPlayRequest;
    playAfterUpdate_.exchange(playAfter);
    // Taken in any case: a manifest is handed on only to the update its own check started.
    std::shared_ptr<const Manifest> checked = clientCheck_.takeManifest();
    updater_.start(mode, afterCheck && mode == UpdateMode::Normal ? std::move(checked) : nullptr);
}

bool AppController::cancelUpdate() {
    if (!updater_.cancelByPlayer()) return false;
    dropPlayAfterUpdate();
    return true;
}

bool AppController::dropPlayAfterUpdate() {
    if (!playAfterUpdate_.exchange(false)) return false;
    logInfo("play after update dropped: cancelled by the player");
    return true;
}

void AppController::installLauncherUpdate() {
    if (selfUpdate_.launchInstaller()) quitRequest_.exchange(true);
}

void AppController::setLanguage(const std::string& code) {
    settings_.setLanguage(code);
    pendingClientLocale_ = code;
    writePendingClientLocale();
    setCurrentLanguage(code);
}

void AppController::writePendingClientLocale() {
    // While a pass (of this launcher or another program) holds the client folder, the game's
    // locale waits; tick() tries again.
    if (writeClientLocale(pendingClientLocale_)) pendingClientLocale_.clear();
}

int AppController::pollNotification(bool windowHidden) {
    const bool available = clientCheck_.state() == Available;
    int clientResult = 0;
    if (!clientCheck_.isRunning()) {
        if (notificationsArmed_ && windowHidden && !lastClientUpdateAvailable_ && available) {
            clientResult = 1;
        }
        lastClientUpdateAvailable_ = available;
    }
    const bool ready = selfUpdate_.state() == SelfUpdateState::Ready;
    if (selfUpdate_.isBusy()) {
        notificationsArmed_ = true;
        return clientResult;
    }
    const bool launcherResult =
        notificationsArmed_ && windowHidden && !lastLauncherUpdateReady_ && ready;
    lastLauncherUpdateReady_ = ready;
    notificationsArmed_ = true;
    return launcherResult ? 2 : clientResult;
}

bool AppController::takeShowWindowRequest() {
    const bool request = showWindowRequest_;
    showWindowRequest_ = false;
    return request;
}

}  // namespace core
