// The real launcher with a tray host on a private session bus: hiding in the tray, the icon, its
// menu and the notifications shown while the window is hidden.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/localisation.h"
#include "tests/gui/launcher_fixture.h"
#include "tests/gui/screen_map.h"
#include "tests/support/private_bus.h"
#include "tests/support/tray_host.h"

namespace {

using testsupport::ChildProcess;
using testsupport::MessagePtr;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr int kPlayItem = 1;
constexpr int kOpenItem = 2;
constexpr int kQuitItem = 4;

class LauncherTrayTest : public testsupport::LauncherGuiTest {
  protected:
    void SetUp() override {
        LauncherGuiTest::SetUp();
        ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
        ASSERT_TRUE(watcher_.start());
        // A desktop answers the launcher whenever it asks, also while the test looks elsewhere.
        desktop_ = std::thread([this] {
            while (!stopDesktop_) {
                {
                    std::lock_guard<std::mutex> lock(desktopMutex_);
                    testsupport::processBus(watcher_.bus());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        ASSERT_TRUE(notifications_.start());
        caller_ = testsupport::connectBus(bus_.address());
        ASSERT_TRUE(caller_);
        onBus_ =
            std::make_unique<testsupport::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    }

    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = kPatience) {
        return testsupport::waitFor(timeoutMs, [&] {
            testsupport::processBus(notifications_.bus());
            testsupport::processBus(caller_.get());
            return done();
        });
    }

    bool call(MessagePtr m) {
        auto pending = testsupport::sendCall(caller_.get(), m.get());
        return pumpUntil([&] { return pending->done; }) && pending->reply &&
               !sd_bus_message_is_method_error(pending->reply.get(), nullptr);
    }

    // Two pings answered one after the other: the launcher has handled every message sent
    // before and gone once more round its loop, where what those messages asked for takes
    // effect. What it has not done by then it was not asked to do.
    bool loopWentRound() {
        if (registrations().empty()) return false;
        const std::string launcher = registrations().back().sender;
        for (int i = 0; i < 2; ++i) {
            auto ping = testsupport::sendPing(caller_.get(), launcher);
            if (!pumpUntil([&] { return ping->done; })) return false;
        }
        return true;
    }

    // The tray item's bus name once the launcher has registered it.
    std::string itemService() {
        if (!pumpUntil([&] { return !registrations().empty(); })) return {};
        return registrations().back().service;
    }

    // A click on an entry of the icon's menu, as the tray host reports it.
    bool clickMenu(int item) {
        MessagePtr m = testsupport::newMethodCall(caller_.get(), itemService(), kMenuPath,
                                                  kMenuInterface, "Event");
        sd_bus_message_append(m.get(), "isvu", item, "clicked", "i", 0, 0u);
        return call(std::move(m));
    }

    // Notifications received so far whose title is the translation of key.
    std::vector<testsupport::TestNotificationServer::Notification> notifications(const char* key) {
        std::vector<testsupport::TestNotificationServer::Notification> out;
        for (const auto& n : notifications_.received()) {
            if (n.summary == core::tr(key)) out.push_back(n);
        }
        return out;
    }

    bool hidden(unsigned long window) {
        return pumpUntil([&] { return !x_->viewable(window); });
    }
    bool shown(unsigned long window) {
        return pumpUntil([&] { return x_->viewable(window); });
    }
    // The title bar's close button, with a tray: the window hides.
    bool closeToTray(unsigned long window) {
        using namespace testsupport::screen;
        return clickUntil(kCloseX, kTitleButtonY, [&] { return !x_->viewable(window); });
    }

    testsupport::PrivateBus bus_;
    void TearDown() override {
        stopDesktop_ = true;
        if (desktop_.joinable()) desktop_.join();
        LauncherGuiTest::TearDown();
    }

    std::vector<testsupport::TestWatcher::Registration> registrations() {
        std::lock_guard<std::mutex> lock(desktopMutex_);
        return watcher_.registrations();
    }
    void setHostRegistered(bool registered) {
        std::lock_guard<std::mutex> lock(desktopMutex_);
        watcher_.setHostRegistered(registered);
    }

    testsupport::TestWatcher watcher_{bus_.address()};
    std::mutex desktopMutex_;
    std::atomic<bool> stopDesktop_{false};
    std::thread desktop_;
    testsupport::TestNotificationServer notifications_{bus_.address()};
    testsupport::BusPtr caller_;
    std::unique_ptr<testsupport::ScopedEnv> onBus_;
};

TEST_F(LauncherTrayTest, CloseHidesToTheTrayTheIconShowsItAgainAndQuitEndsTheLauncher) {
    ChildProcess launcher;
    const auto window = startInstalled(launcher);
    ASSERT_TRUE(window);
    ASSERT_TRUE(pumpUntil([&] { return !registrations().empty(); }))
        << "the launcher registers its tray icon";
    const std::string service = registrations().back().service;

    testsupport::clickAt(sx(1264), sy(16));
    EXPECT_TRUE(pumpUntil([&] { return !x_->viewable(*window); })) << "hidden in the tray";
    ASSERT_TRUE(loopWentRound());
    EXPECT_FALSE(launcher.wait(0)) << "closing with a tray icon does not end the launcher";

    MessagePtr activate =
        testsupport::newMethodCall(caller_.get(), service, kItemPath, kItemInterface, "Activate");
    sd_bus_message_append(activate.get(), "ii", 0, 0);
    ASSERT_TRUE(call(std::move(activate)));
    EXPECT_TRUE(pumpUntil([&] { return x_->viewable(*window); })) << "a click on the icon";

    MessagePtr quit =
        testsupport::newMethodCall(caller_.get(), service, kMenuPath, kMenuInterface, "Event");
    sd_bus_message_append(quit.get(), "isvu", kQuitItem, "clicked", "i", 0, 0u);
    ASSERT_TRUE(call(std::move(quit)));
    std::optional<int> status;
    pumpUntil([&] { return (status = launcher.wait(0)).has_value(); });
    ASSERT_TRUE(status) << "the menu's Quit ends the launcher";
    EXPECT_EQ(*status, 0);
}

TEST_F(LauncherTrayTest, MenuOpenShowsTheWindowAndMenuPlayStartsTheGameFromTheTray) {
    ChildProcess launcher;
    const auto window = startInstalled(launcher);
    ASSERT_TRUE(window);
    ASSERT_FALSE(itemService().empty());

    ASSERT_TRUE(closeToTray(*window));
    ASSERT_TRUE(clickMenu(kOpenItem));
    EXPECT_TRUE(shown(*window)) << "Open shows the hidden window";

    ASSERT_TRUE(closeToTray(*window));
    ASSERT_TRUE(clickMenu(kPlayItem));
    const std::string marker = clientDir() + "/" + clientExe_ + ".ran";
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(marker); }))
        << "Play checks the client and starts the game";
    ASSERT_TRUE(loopWentRound());
    EXPECT_FALSE(x_->viewable(*window)) << "the window stays in the tray";
    EXPECT_FALSE(launcher.wait(0)) << "close on launch hides to the tray instead of quitting";

    ASSERT_TRUE(clickMenu(kQuitItem));
    std::optional<int> status;
    pumpUntil([&] { return (status = launcher.wait(0)).has_value(); });
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

// A desktop with a StatusNotifierWatcher but no host shows no icon: hiding the window there
// once left it hidden with no way back.
TEST_F(LauncherTrayTest, WithoutATrayHostClosingEndsTheLauncherAndAHostThatGoesShowsTheWindow) {
    setHostRegistered(false);
    ChildProcess launcher;
    ASSERT_TRUE(startInstalled(launcher));
    ASSERT_FALSE(itemService().empty()) << "the icon is published all the same";
    std::optional<int> status;
    EXPECT_TRUE(clickUntil(testsupport::screen::kCloseX, testsupport::screen::kTitleButtonY, [&] {
        return (status = launcher.wait(0)).has_value();
    })) << "no host, no tray: closing ends the launcher";

    // A host that shows the icon, then goes away while the window hides in the tray.
    setHostRegistered(true);
    ChildProcess again;
    const auto window = startUntilPlay(again);
    ASSERT_TRUE(window);
    ASSERT_TRUE(closeToTray(*window));
    ASSERT_FALSE(again.wait(0)) << "with a host, closing hides the launcher rather than ending it";
    setHostRegistered(false);
    EXPECT_TRUE(shown(*window)) << "the window comes back when the icon goes";
    again.stop();
}

TEST_F(LauncherTrayTest, HideToTrayIsTheMenusChoiceUnlessAutoPlayIsOn) {
    using namespace testsupport::screen;
    // A tick in full white: the item is enabled (a disabled one is drawn faded).
    const auto brightTick = [&](int y) {
        return rectHas(menuRight_ - 10, y - 8, 14, 16, kWhite, 40);
    };

    ChildProcess launcher;
    ASSERT_TRUE(startInstalled(launcher));
    ASSERT_FALSE(itemService().empty());
    ASSERT_TRUE(openSettings());
    EXPECT_TRUE(brightTick(HideToTray)) << "with a tray the choice is the player's";
    ASSERT_TRUE(clickUntil(kMenuItemX, HideToTray, [&] { return !settingsShown(); }));
    ASSERT_TRUE(openSettings());
    EXPECT_FALSE(hasTick(HideToTray));
    ASSERT_TRUE(closeSettings());
    std::optional<int> status;
    clickUntil(kCloseX, kTitleButtonY, [&] { return (status = launcher.wait(0)).has_value(); });
    ASSERT_TRUE(status) << "without hide to tray, closing ends the launcher";
    EXPECT_EQ(*status, 0);

    ChildProcess again;
    const auto window = startUntilPlay(again);
    ASSERT_TRUE(window);
    ASSERT_TRUE(chooseSetting(AutoPlay));
    ASSERT_TRUE(openSettings());
    EXPECT_TRUE(hasTick(HideToTray)) << "auto-play always hides to the tray";
    EXPECT_FALSE(brightTick(HideToTray)) << "and the item is disabled";
    clickWindow(kMenuItemX, HideToTray);
    ASSERT_TRUE(closeSettings());
    EXPECT_TRUE(closeToTray(*window));
    EXPECT_FALSE(again.wait(0));
    ASSERT_TRUE(clickMenu(kQuitItem));
    pumpUntil([&] { return (status = again.wait(0)).has_value(); });
    EXPECT_TRUE(status);
}

TEST_F(LauncherTrayTest, AClientUpdateFoundWhileHiddenIsAnnouncedOnceAndItsClickShowsTheWindow) {
    testsupport::FileSet stale = clientRelease();
    publish(stale);
    stale["libclient.so"] = "an older library";
    installClient(stale);
    writeConfig();
    // A running game keeps the update from starting, so the finding stays.
    startFakeClient();
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher, {"--autostart"}));
    ASSERT_FALSE(itemService().empty());
    ASSERT_TRUE(pumpUntil([&] { return !notifications("notifyClientTitle").empty(); }))
        << "started hidden, the launcher announces the update";
    const auto note = notifications("notifyClientTitle").front();
    EXPECT_EQ(note.body, core::tr("notifyClientBody"));
    EXPECT_FALSE(x_->findWindow(kTitle)) << "still hidden";

    ASSERT_TRUE(notifications_.emitActionInvoked(note.id, "default"));
    std::optional<unsigned long> window;
    EXPECT_TRUE(pumpUntil([&] { return (window = x_->findWindow(kTitle)).has_value(); }))
        << "a click on the notification shows the window";
    ASSERT_TRUE(loopWentRound());
    EXPECT_EQ(notifications("notifyClientTitle").size(), 1u) << "announced once";
    launcher.stop();
}

TEST_F(LauncherTrayTest, ALauncherUpdateIsAnnouncedAndItsClickStartsTheInstaller) {
    const testsupport::FileSet release = clientRelease();
    publish(release);
    installClient(release);
    const std::string marker = root_.file("installer-ran");
    updates_.setInstaller("9.0.0", "BrevaneLauncherSetup-9.0.0.run",
                          "#!/bin/sh\necho \"$@\" > '" + marker + "'\n");
    writeConfig();
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher, {"--autostart"}));
    ASSERT_FALSE(itemService().empty());
    ASSERT_TRUE(pumpUntil([&] { return !notifications("notifyLauncherTitle").empty(); }))
        << "the verified installer is announced";
    const auto note = notifications("notifyLauncherTitle").front();

    // Any program on the bus can send the click to the launcher's own connection; only the
    // notification service's counts.
    const std::string launcherConnection = registrations().back().sender;
    ASSERT_TRUE(
        testsupport::sendActionInvoked(caller_.get(), launcherConnection, note.id, "default"));
    ASSERT_TRUE(loopWentRound());
    EXPECT_FALSE(launcher.wait(0)) << "a forged click starts no installer";
    EXPECT_FALSE(std::filesystem::exists(marker));

    ASSERT_TRUE(notifications_.emitActionInvoked(note.id, "default"));
    std::optional<int> status;
    pumpUntil([&] { return (status = launcher.wait(0)).has_value(); }, kPatience);
    ASSERT_TRUE(status) << "the launcher ends once the installer is started";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(testsupport::waitFor(kPatience, [&] { return std::filesystem::exists(marker); }));
}

}  // namespace
