#include "core/app_controller.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "core/client_locale.h"
#include "core/client_lock.h"
#include "core/data_zip_digests.h"
#include "core/game_launch.h"
#include "core/localisation.h"
#include "platform/os.h"
#include "tests/support/ascii_case.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/running_program.h"
#include "tests/support/wait_for.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using core::AppController;
using core::UpdateMode;
using namespace testsupport;

// The client's executable, named for this process: the controller looks for a running client
// among all processes, and tests running side by side must not see each other's game.
const std::string& clientExe() {
    static const std::string name = programName("ZARQBrevane_X11");
    return name;
}

FileSet gameClient(const std::string& items = "items") {
    return {{clientExe(), reportingGame()}, {"data/items.otb", items}};
}

bool gameStarted() {
    return fs::exists(launchReportPath());
}

// Index of the first log line containing text, or -1.
int lineOf(const LogTail& log, const std::string& text) {
    const std::vector<std::string> lines = log.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
}

class AppControllerTest : public HttpsServerTest {
  protected:
    AppControllerTest() {
        writeFile(core::settingsPath(), R"({"language": "en"})");
        config_.clients[platform::osConfigKey] = {{"64-bit", clientExe()}};
        fake_.setClientDataRules(clientDataRulesOwning(clientExe()));
        fake_.setClient(gameClient());
        fake_.setInstaller("1.1.28", "launcher.run", "this very launcher");
        fake_.setNews("{}");
    }

    // What an earlier update left: the client as the server has it.
    void installClient() {
        core::UserSettings settings;
        core::ProgressRecord progress;
        core::UpdaterDriver driver(config_, settings, progress, {});
        driver.start(UpdateMode::Normal);
        ASSERT_TRUE(waitFor(30000, [&] { return !driver.running(); }));
        ASSERT_TRUE(progress.snapshot().done) << progress.snapshot().text;
        server_.clearRequests();
    }
    void boot(bool autoPlay) {
        app_ = std::make_unique<AppController>();
        ASSERT_TRUE(app_->boot(config_));
        app_->settings().setAutoPlay(autoPlay);
    }
    // Ticks with the clock standing at now until pred holds.
    bool tickUntil(double now, const std::function<bool()>& pred, int timeoutMs = 30000) {
        return waitFor(timeoutMs, [&] {
            app_->tick(now);
            return pred();
        });
    }
    bool firstCheckActedOn() {
        return !app_->checkRunning() && app_->checkState() != core::NotChecked &&
               app_->playRequest() == core::NoPlayRequest;
    }
    bool idle() {
        return waitFor(30000, [&] { return app_->servicesIdle(); });
    }
    std::size_t checks() const { return server_.requestCount("/client/manifest.json"); }

    FakeUpdateServer fake_{server_};
    core::LauncherConfig config_ = testLauncherConfig(server_.url());
    std::unique_ptr<AppController> app_;
};

TEST_F(AppControllerTest, AutoPlayStartsAnUpToDateGameWithoutAClick) {
    installClient();
    boot(true);
    LogTail log;
    ASSERT_TRUE(tickUntil(0, [] { return gameStarted(); }));
    EXPECT_EQ(launchReport(),
              (std::vector<std::string>{fs::canonical(core::clientDir()).string(), "--launcher"}));
    EXPECT_EQ(log.count("INFO] play: launching game"), 1u);
    EXPECT_EQ(log.count("updater driver start"), 0u);
    EXPECT_TRUE(app_->closeRequest().exchange(false));  // closeOnLaunch is on by default
    EXPECT_EQ(app_->playRequest(), core::NoPlayRequest);
    EXPECT_FALSE(app_->takeShowWindowRequest());
}

TEST_F(AppControllerTest, AutoPlayUpdatesAnOutdatedClientThenPlaysFromTheUpdaterThread) {
    boot(true);
    LogTail log;
    ASSERT_TRUE(tickUntil(0, [&] { return app_->updaterRunning(); }));
    // No more ticks: only the updater's finish callback can start the game now.
    ASSERT_TRUE(waitFor(30000, [] { return gameStarted(); }));
    EXPECT_EQ(launchReport().at(1), "--launcher");
    const int finished = lineOf(log, "update finished");
    const int played = lineOf(log, "play: launching game");
    ASSERT_GE(finished, 0);
    EXPECT_GT(played, finished);
    ASSERT_TRUE(waitFor(10000, [&] { return !app_->updaterRunning(); }));
    EXPECT_TRUE(app_->progressSnapshot().done);
}

TEST_F(AppControllerTest, WithoutAutoPlayTheFirstFindingUpdatesButDoesNotPlay) {
    boot(false);
    ASSERT_TRUE(tickUntil(0, [&] { return app_->updaterRunning(); }));
    ASSERT_TRUE(waitFor(30000, [&] { return !app_->updaterRunning(); }));
    EXPECT_TRUE(app_->progressSnapshot().done);
    for (int i = 0; i < 5; ++i)
        app_->tick(1);
    EXPECT_FALSE(gameStarted());
}

TEST_F(AppControllerTest, WithoutAutoPlayAnUpToDateClientIsLeftAlone) {
    installClient();
    boot(false);
    LogTail log;
    ASSERT_TRUE(tickUntil(0, [&] { return firstCheckActedOn(); }));
    EXPECT_EQ(app_->checkState(), core::UpToDate);
    EXPECT_FALSE(app_->updaterRunning());
    EXPECT_EQ(log.count("play:"), 0u);
}

TEST_F(AppControllerTest, RunningClientBlocksUpdates) {
    RunningProgram game(asciiLower(clientExe()));
    ASSERT_TRUE(waitFor(10000, [&] { return core::isClientRunning(config_); }));
    boot(true);
    LogTail log;
    // The start-up request finds an update but the game runs: nothing starts, nothing is said.
    ASSERT_TRUE(tickUntil(0, [&] { return firstCheckActedOn(); }));
    EXPECT_EQ(app_->checkState(), core::Available);
    EXPECT_FALSE(app_->updaterRunning());
    EXPECT_EQ(app_->progressSnapshot().text, "");
    EXPECT_FALSE(app_->takeShowWindowRequest());

    app_->update(false);
    EXPECT_FALSE(app_->updaterRunning());
    EXPECT_EQ(log.count("WARN] update blocked: client running"), 1u);
    const core::UpdateProgress p = app_->progressSnapshot();
    EXPECT_EQ(p.text, "Close the game before updating");
    EXPECT_TRUE(p.failed);
    app_->repair();
    EXPECT_EQ(log.count("WARN] update blocked: client running"), 2u);
    EXPECT_EQ(log.count("updater driver start"), 0u);
}

TEST_F(AppControllerTest, ExplicitPlayWhileTheGameRunsOnlyShowsTheWindow) {
    installClient();
    boot(false);
    ASSERT_TRUE(tickUntil(0, [&] { return firstCheckActedOn(); }));
    ASSERT_EQ(app_->checkState(), core::UpToDate);
    fake_.setClient(gameClient("items v2"));
    RunningProgram game(asciiLower(clientExe()));
    ASSERT_TRUE(waitFor(10000, [&] { return core::isClientRunning(config_); }));

    ASSERT_TRUE(app_->requestPlay());
    EXPECT_EQ(app_->playRequest(), core::ExplicitPlayRequest);
    ASSERT_TRUE(tickUntil(0, [&] { return app_->playRequest() == core::NoPlayRequest; }));
    EXPECT_EQ(app_->checkState(), core::Available);
    EXPECT_FALSE(app_->updaterRunning());
    EXPECT_TRUE(app_->takeShowWindowRequest());
    EXPECT_FALSE(gameStarted());
}

TEST_F(AppControllerTest, PlayRequestsWaitForAFreshCheck) {
    installClient();
    boot(false);
    EXPECT_FALSE(app_->requestPlay());  // nothing known yet: no Play button

    app_->tick(0);
    ASSERT_TRUE(waitFor(30000, [&] { return !app_->checkRunning(); }));
    // A tray Play while the start-up request waits keeps it a start-up request.
    EXPECT_TRUE(app_->requestPlay());
    EXPECT_EQ(app_->playRequest(), core::StartupPlayRequest);
    EXPECT_FALSE(app_->checkRunning());
    app_->tick(0);
    EXPECT_EQ(app_->playRequest(), core::NoPlayRequest);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(gameStarted());

    const std::size_t before = checks();
    EXPECT_TRUE(app_->requestPlay());
    EXPECT_EQ(app_->playRequest(), core::ExplicitPlayRequest);
    EXPECT_TRUE(app_->requestPlay());  // already pending: nothing changes
    EXPECT_EQ(app_->playRequest(), core::ExplicitPlayRequest);
    ASSERT_TRUE(tickUntil(0, [] { return gameStarted(); }));
    EXPECT_EQ(checks(), before + 1);
    EXPECT_FALSE(app_->takeShowWindowRequest());
}

TEST_F(AppControllerTest, ExplicitPlayWithAnUpdateFoundUpdatesThenPlays) {
    installClient();
    boot(false);
    ASSERT_TRUE(tickUntil(0, [&] { return firstCheckActedOn(); }));
    ASSERT_TRUE(idle());
    fake_.setClient(gameClient("items v2"));
    const std::size_t before = checks();

    ASSERT_TRUE(app_->requestPlay());
    ASSERT_TRUE(tickUntil(0, [] { return gameStarted(); }));
    EXPECT_TRUE(app_->takeShowWindowRequest());
    ASSERT_TRUE(waitFor(10000, [&] { return !app_->updaterRunning(); }));
    EXPECT_TRUE(app_->progressSnapshot().done);
    EXPECT_EQ(checks(), before + 1) << "the update plans from its own check's manifest";

    // An update the player starts later asks the server again.
    fake_.setClient(gameClient("items v3"));
    app_->update(false);
    ASSERT_TRUE(waitFor(30000, [&] { return !app_->updaterRunning(); }));
    EXPECT_TRUE(app_->progressSnapshot().done);
    EXPECT_EQ(checks(), before + 2);
    EXPECT_EQ(core::hashDataZipEntries(core::dataZipPath()).at("data/items.otb"),
              sha256Hex("items v3"));
}

// A check that began before an update and ended after it once put Update Client back on the
// button of an up-to-date client, and a balloon on the screen while hidden.
TEST_F(AppControllerTest, ACheckThatBeganBeforeAnUpdateIsDroppedWhenItEnds) {
    installClient();
    boot(false);
    ASSERT_TRUE(tickUntil(0, [&] { return firstCheckActedOn(); }));
    ASSERT_TRUE(idle());
    ASSERT_EQ(app_->checkState(), core::UpToDate);
    EXPECT_EQ(app_->pollNotification(true), 0);

    // The server moves on. A check asks for the manifest and gets it only after the update it
    // finds is over: the manifest it read before the update, which the client no longer has.
    const std::string before = FakeUpdateServer::manifestJson(gameClient());
    fake_.setClient(gameClient("items v2"));
    const std::string after = FakeUpdateServer::manifestJson(gameClient("items v2"));
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto requests = std::make_shared<std::atomic<int>>(0);
    server_.handle("/client/manifest.json", [=](const ServedRequest&) {
        if (requests->fetch_add(1) > 0) return Reply{200, after, "application/json", {}};
        waitFor(60000, [&] { return released->load(); });
        return Reply{200, before, "application/json", {}};
    });
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { *flag = true; }
    } releaseAtEnd{released};

    app_->clientCheck().startCheck(config_, app_->settings());
    app_->tick(1);
    ASSERT_TRUE(waitFor(30000, [&] { return requests->load() == 1; }));
    app_->update(false);
    ASSERT_TRUE(tickUntil(2, [&] { return !app_->updaterRunning(); }));
    ASSERT_TRUE(app_->progressSnapshot().done);

    *released = true;
    ASSERT_TRUE(tickUntil(3, [&] { return !app_->checkRunning(); }));
    app_->tick(3);
    EXPECT_TRUE(app_->progressSnapshot().done) << "the update's result stays";
    EXPECT_EQ(core::derivePrimaryAction(app_->updaterRunning(), app_->progressSnapshot(),
                                        app_->checkState()),
              core::PrimaryAction::Play);
    EXPECT_NE(app_->checkState(), core::Available);
    EXPECT_EQ(app_->pollNotification(true), 0) << "no balloon for a stale finding";
}

TEST_F(AppControllerTest, StartUpdateDuringAPassChangesNothing) {
    FileSet files = gameClient();
    files["libslow.so"] = std::string(8192, 's');
    fake_.setClient(files);
    Fault slow;
    slow.trickleDelayMs = 50;
    slow.trickleChunk = 512;
    server_.setFault(FakeUpdateServer::clientFilePath("libslow.so"), slow);
    boot(false);
    LogTail log;
    app_->update(false);
    ASSERT_TRUE(app_->updaterRunning());
    app_->update(true);  // ignored, play-after flag included
    app_->repair();
    ASSERT_TRUE(waitFor(30000, [&] { return !app_->updaterRunning(); }));
    EXPECT_TRUE(app_->progressSnapshot().done);
    EXPECT_EQ(log.count("updater driver start"), 1u);
    EXPECT_FALSE(gameStarted());
}

TEST_F(AppControllerTest, PlayWithoutClientAsksForARedownload) {
    boot(false);
    LogTail log;
    EXPECT_FALSE(app_->play());
    EXPECT_EQ(log.count("WARN] play: client missing"), 1u);
    const core::UpdateProgress p = app_->progressSnapshot();
    EXPECT_EQ(p.text, "Client files missing - re-download required");
    EXPECT_TRUE(p.failed);
    EXPECT_EQ(core::derivePrimaryAction(false, p, core::UpToDate), core::PrimaryAction::Retry);
}

TEST_F(AppControllerTest, GameThatCannotStartShowsTheWindowForAnExplicitPlay) {
    fake_.setClient({{clientExe(), "not a program"}, {"data/items.otb", "items"}});
    installClient();
    boot(false);
    ASSERT_TRUE(tickUntil(0, [&] { return firstCheckActedOn(); }));
    ASSERT_TRUE(idle());
    LogTail log;
    ASSERT_TRUE(app_->requestPlay());
    ASSERT_TRUE(tickUntil(0, [&] { return app_->playRequest() == core::NoPlayRequest; }));
    EXPECT_TRUE(app_->takeShowWindowRequest());
    EXPECT_EQ(
        log.count("WARN] game spawn failed: " + core::clientExePath(config_, app_->settings())),
        1u);
    EXPECT_FALSE(app_->closeRequest().load());
}

TEST_F(AppControllerTest, ServicesStartAtTheFirstTickAndThenEvery300Seconds) {
    installClient();
    // Slow answers keep the check and the self-update busy for a while.
    Fault slow;
    slow.trickleDelayMs = 100;
    slow.trickleChunk = 64;
    server_.setFault("/client/manifest.json", slow);
    server_.setFault("/installer", slow);
    boot(false);
    app_->tick(0);
    // Each service shows as busy as soon as it was started.
    EXPECT_TRUE(app_->checkRunning());
    EXPECT_TRUE(app_->selfUpdateBusy());
    EXPECT_FALSE(app_->servicesIdle());
    ASSERT_TRUE(idle());
    auto counts = [&] {
        return std::vector<std::size_t>{checks(), server_.requestCount("/installer"),
                                        server_.requestCount("/launcher/manifest.json"),
                                        server_.requestCount("/launcher/news")};
    };
    EXPECT_EQ(counts(), (std::vector<std::size_t>{1, 1, 1, 1}));

    app_->tick(299.9);
    EXPECT_TRUE(app_->servicesIdle());
    app_->tick(300);
    EXPECT_FALSE(app_->servicesIdle());
    ASSERT_TRUE(idle());
    EXPECT_EQ(counts(), (std::vector<std::size_t>{2, 2, 2, 2}));

    // Nothing starts while one service from the last round is still busy.
    server_.clearFault("/client/manifest.json");
    server_.clearFault("/installer");
    slow.trickleChunk = 8;
    server_.setFault("/launcher/news", slow);
    fake_.setNews(R"({"en": [{"title": "slow news, sent a few bytes at a time"}]})");
    app_->tick(600);
    ASSERT_TRUE(waitFor(30000, [&] { return !app_->checkRunning() && !app_->selfUpdateBusy(); }));
    ASSERT_TRUE(app_->newsService().running());
    app_->tick(900);
    EXPECT_FALSE(app_->checkRunning());
    ASSERT_TRUE(idle());
    app_->tick(900);
    EXPECT_TRUE(app_->checkRunning());
    ASSERT_TRUE(idle());
    EXPECT_EQ(checks(), 4u);
}

TEST_F(AppControllerTest, NewFindingReplacesAStaleUpToDate) {
    boot(false);
    ASSERT_TRUE(tickUntil(0, [&] { return app_->updaterRunning(); }));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(app_->progressSnapshot().done);
    fake_.setClient(gameClient("items v2"));

    app_->tick(300);
    ASSERT_TRUE(tickUntil(300, [&] { return !app_->checkRunning(); }));
    const core::UpdateProgress p = app_->progressSnapshot();
    EXPECT_FALSE(p.done);
    EXPECT_EQ(p.text, "");
    EXPECT_EQ(core::derivePrimaryAction(false, p, app_->checkState()), core::PrimaryAction::Update);
    EXPECT_FALSE(app_->requestPlay());
}

class NotificationTest : public AppControllerTest {
  protected:
    void checkClient() {
        app_->clientCheck().startCheck(app_->config(), app_->settings());
        ASSERT_TRUE(waitFor(30000, [&] { return !app_->checkRunning(); }));
    }
    void checkLauncher() {
        app_->selfUpdater().startCheck(server_.url());
        ASSERT_TRUE(waitFor(30000, [&] { return !app_->selfUpdater().running(); }));
    }
};

TEST_F(NotificationTest, ClientUpdateIsAnnouncedOncePerFinding) {
    boot(false);
    EXPECT_EQ(app_->pollNotification(true), 0);  // only records the start
    checkClient();
    ASSERT_EQ(app_->checkState(), core::Available);
    EXPECT_EQ(app_->pollNotification(true), 1);
    EXPECT_EQ(app_->pollNotification(true), 0);
    checkClient();  // still there: not repeated
    EXPECT_EQ(app_->pollNotification(true), 0);

    installClient();
    checkClient();
    EXPECT_EQ(app_->pollNotification(true), 0);
    fake_.setClient(gameClient("items v2"));
    checkClient();
    EXPECT_EQ(app_->pollNotification(true), 1);
}

TEST_F(NotificationTest, NothingTrueAtStartIsAnnounced) {
    boot(false);
    checkClient();
    EXPECT_EQ(app_->pollNotification(true), 0);
    EXPECT_EQ(app_->pollNotification(true), 0);
}

TEST_F(NotificationTest, FindingWhileTheWindowIsShownIsNotAnnouncedLater) {
    installClient();
    boot(false);
    EXPECT_EQ(app_->pollNotification(false), 0);
    fake_.setInstaller("1.2.0", "launcher.run", "new launcher");
    fake_.setClient(gameClient("items v2"));
    checkLauncher();
    checkClient();
    ASSERT_EQ(app_->selfUpdateState(), core::SelfUpdateState::Ready);
    EXPECT_EQ(app_->pollNotification(false), 0);
    EXPECT_EQ(app_->pollNotification(true), 0);
}

TEST_F(NotificationTest, LauncherWinsOverClientInTheSameCall) {
    boot(false);
    EXPECT_EQ(app_->pollNotification(true), 0);
    fake_.setInstaller("1.2.0", "launcher.run", "new launcher");
    checkLauncher();
    checkClient();
    EXPECT_EQ(app_->pollNotification(true), 2);
    EXPECT_EQ(app_->pollNotification(true), 0);  // the client one is not shown later
}

TEST_F(AppControllerTest, LanguageChoiceReachesSettingsClientAndTexts) {
    boot(false);
    app_->setLanguage("pl");
    EXPECT_EQ(core::currentLanguage(), "pl");
    EXPECT_EQ(app_->settings().language(), "pl");
    EXPECT_EQ(core::readClientLocale(), "pl");
    EXPECT_EQ(core::tr("play"), "Graj");
    core::setCurrentLanguage("en");
}

TEST_F(AppControllerTest, ShutdownStopsEveryWorkerQuickly) {
    Fault stall;
    stall.stallAfter = 0;
    for (const char* path :
         {"/client/manifest.json", "/installer", "/launcher/manifest.json", "/launcher/news"})
        server_.setFault(path, stall);
    boot(true);
    app_->tick(0);
    ASSERT_TRUE(waitFor(10000, [&] { return server_.requests().size() >= 4; }));
    const auto before = std::chrono::steady_clock::now();
    app_.reset();
    // One after the other, each transfer notices its cancellation within about a second.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(8));
}

TEST(AppControllerBoot, InvalidConfigurationIsReported) {
    AppEnv env;
    AppController app;
    core::LauncherConfig config;  // no server, no clients
    LogTail log;
    EXPECT_FALSE(app.boot(config));
    EXPECT_NE(app.configError().find("UPDATER_URL"), std::string::npos);
    EXPECT_EQ(log.count("ERROR] config invalid: "), 1u);
}

// A language picked while the launcher's own pass holds the client folder reaches config.otml
// once the pass is over: after an update, beside the player's other settings; after a data
// clearing, which removed config.otml as asked, as the one line the game needs.
TEST_F(AppControllerTest, ALanguagePickedDuringAPassReachesTheGameAfterIt) {
    installClient();
    struct Case {
        UpdateMode mode;
        const char* after;
    };
    for (const Case& c : {Case{UpdateMode::Normal, "locale: pl\nhotkeys: mine\n"},
                          Case{UpdateMode::ClearData, "locale: pl\n"}}) {
        SCOPED_TRACE(core::updateModeName(c.mode));
        writeFile(core::clientConfigPath(), "locale: en\nhotkeys: mine\n");
        AppController app;
        ASSERT_TRUE(app.boot(config_));
        auto held = std::make_shared<std::atomic<bool>>(false);
        Fault hold;
        hold.holdUntil = held;
        server_.setFault("/launcher/client-data.json", hold);
        app.startUpdate(c.mode, false);
        ASSERT_TRUE(waitFor(
            10000, [&] { return !server_.requests("/launcher/client-data.json").empty(); }));
        app.setLanguage("pl");
        app.tick(1.0);
        EXPECT_EQ(readFile(core::clientConfigPath()), "locale: en\nhotkeys: mine\n");
        *held = true;
        server_.clearFault("/launcher/client-data.json");
        ASSERT_TRUE(waitFor(30000, [&] { return !app.updaterRunning(); }));
        EXPECT_TRUE(app.progressSnapshot().done) << app.progressSnapshot().text;
        app.tick(5.0);  // past the retry time the failed attempt at 1.0 set
        EXPECT_EQ(readFile(core::clientConfigPath()), c.after);
        server_.clearRequests();
    }
}

// Another program holds the client folder (brevane-cli updating it): Play does not start the game
// half old, half new, and says so as a refused update does.
TEST_F(AppControllerTest, PlayWhileAnotherProgramHoldsTheClientFolderDoesNotStartTheGame) {
    installClient();
    boot(false);
    ASSERT_TRUE(tickUntil(0, [&] { return firstCheckActedOn(); }));
    ASSERT_TRUE(idle());
    auto other = std::make_unique<core::ClientFolderLock>();
    ASSERT_TRUE(other->tryAcquire());
    LogTail log;
    ASSERT_TRUE(app_->requestPlay());
    ASSERT_TRUE(tickUntil(0, [&] { return app_->playRequest() == core::NoPlayRequest; }));
    EXPECT_EQ(log.count("WARN] play refused: another update of this client is running"), 1u);
    EXPECT_EQ(log.count("play: launching game"), 0u);
    EXPECT_FALSE(app_->lastPlayStarted());
    EXPECT_TRUE(app_->lastPlayBusy());
    const core::UpdateProgress p = app_->progressSnapshot();
    EXPECT_TRUE(p.failed);
    EXPECT_EQ(p.text, "Another update of this client is running - try again when it has finished.");
    EXPECT_TRUE(app_->takeShowWindowRequest()) << "the window says why";

    other.reset();
    EXPECT_TRUE(app_->play());
    EXPECT_TRUE(waitFor(10000, [] { return gameStarted(); }));
}

// The player cancels an update that was to start the game: the game is not started, and the
// log says so; the next pass, with no play asked for, does not start it either.
TEST_F(AppControllerTest, ACancelledUpdateDropsThePlayThatWasToFollowItAndSaysSo) {
    auto held = std::make_shared<std::atomic<bool>>(false);
    Fault hold;
    hold.holdUntil = held;
    server_.setFault(FakeUpdateServer::clientFilePath("data/items.otb"), hold);
    boot(true);
    LogTail log;
    ASSERT_TRUE(tickUntil(0, [&] { return app_->updaterRunning(); }));
    ASSERT_TRUE(waitFor(30000, [&] {
        return !server_.requests(FakeUpdateServer::clientFilePath("data/items.otb")).empty();
    }));
    EXPECT_TRUE(app_->updateCancellable());
    EXPECT_TRUE(app_->cancelUpdate());
    *held = true;
    ASSERT_TRUE(waitFor(30000, [&] { return !app_->updaterRunning(); }));
    EXPECT_EQ(app_->progressSnapshot().text, "Update cancelled - downloaded files are kept.");
    EXPECT_EQ(log.count("INFO] play after update dropped: cancelled by the player"), 1u);
    EXPECT_FALSE(app_->cancelUpdate()) << "nothing runs";

    server_.clearFault(FakeUpdateServer::clientFilePath("data/items.otb"));
    app_->update(false);
    ASSERT_TRUE(waitFor(30000, [&] { return !app_->updaterRunning(); }));
    EXPECT_TRUE(app_->progressSnapshot().done);
    EXPECT_EQ(log.count("play: launching game"), 0u);
}

}  // namespace
