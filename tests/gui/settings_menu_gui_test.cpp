// The settings menu and the confirmation dialogs of the running launcher.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/gui/launcher_fixture.h"
#include "tests/gui/screen_map.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::waitFor;
using namespace testsupport::screen;

class SettingsMenuGuiTest : public testsupport::LauncherGuiTest {
  protected:
    void SetUp() override {
        LauncherGuiTest::SetUp();
        fs::create_directories(root_.file("config"));
        configHome_ =
            std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_HOME", root_.file("config"));
        release_ = clientRelease();
        publish(release_);
        writeConfig();
    }

    void closeMenu() { EXPECT_TRUE(closeSettings()); }

    // The red accept button of the dialog shown, found by its colour.
    std::optional<Box> acceptButton() { return findBox(440, 370, 400, 120, kRed, 12); }
    bool dialogOpen() { return findBox(440, 280, 400, 40, kRed, 12).has_value(); }
    bool dialogShown() {
        return waitFor(kPatience, [&] { return dialogOpen(); });
    }
    // Both buttons close the dialog when they work.
    bool clickCancel(const Box& accept) {
        return clickUntil(accept.x - 58, accept.y + accept.height / 2,
                          [&] { return !dialogOpen(); });
    }
    // The menu opens in a frame after the one that closed the dialog: a pass started by that
    // click would have greyed the main button by then.
    bool noPassStarted() {
        return openSettings() && closeSettings() &&
               near(x_->pixel(sx(kButtonX), sy(kButtonY)), kTeal, 4);
    }
    bool clickAccept(const Box& accept) {
        return clickUntil(accept.x + accept.width / 2, accept.y + accept.height / 2,
                          [&] { return !dialogOpen(); });
    }

    std::size_t libraryRequests() const {
        return server_.requestCount("/client/files/libclient.so");
    }

    std::unique_ptr<testsupport::ScopedEnv> configHome_;
    testsupport::FileSet release_;
    ChildProcess launcher_;
};

TEST_F(SettingsMenuGuiTest, EveryToggleIsSavedAndShownTheNextTimeTheMenuOpens) {
    installClient(release_);
    ASSERT_TRUE(startUntilPlay(launcher_));
    ASSERT_TRUE(openSettings());
    EXPECT_FALSE(hasTick(AutoPlay));
    EXPECT_TRUE(hasTick(CloseOnLaunch));
    EXPECT_TRUE(hasTick(HideToTray)) << "hide to tray is on by default";
    keepScreenshot("settings-menu.png");
    closeMenu();

    ASSERT_TRUE(chooseSetting(AutoPlay));
    EXPECT_TRUE(waitFor(kPatience, [&] { return savedSettings().autoPlay; }));
    ASSERT_TRUE(chooseSetting(CloseOnLaunch));
    EXPECT_TRUE(waitFor(kPatience, [&] { return !savedSettings().closeOnLaunch; }));
    // Without a tray (no session bus here) there is nowhere to hide: the item is disabled.
    ASSERT_TRUE(chooseSetting(HideToTray, /*closes=*/false));
    EXPECT_TRUE(settingsShown()) << "a disabled item leaves the menu open";
    EXPECT_TRUE(savedSettings().hideToTrayOnClose);
    closeMenu();

    ASSERT_TRUE(openSettings());
    EXPECT_TRUE(hasTick(AutoPlay));
    EXPECT_FALSE(hasTick(CloseOnLaunch));
    closeMenu();
    launcher_.stop();

    ASSERT_TRUE(startUntilPlay(launcher_));
    ASSERT_TRUE(openSettings());
    EXPECT_TRUE(hasTick(AutoPlay)) << "after a restart";
    EXPECT_FALSE(hasTick(CloseOnLaunch));
    launcher_.stop();
}

TEST_F(SettingsMenuGuiTest, StartWithSystemWritesAndRemovesTheAutostartEntry) {
    installClient(release_);
    const std::string entry = root_.file("config/autostart/brevane-launcher.desktop");
    ASSERT_TRUE(startUntilPlay(launcher_));
    ASSERT_TRUE(openSettings());
    EXPECT_FALSE(hasTick(LaunchAtLogin));
    closeMenu();

    ASSERT_TRUE(chooseSetting(LaunchAtLogin));
    ASSERT_TRUE(waitFor(kPatience, [&] { return fs::exists(entry); }));
    const std::string text = testsupport::readFile(entry);
    EXPECT_NE(text.find("Exec=\"" + launcherPath_ + "\" --autostart\n"), std::string::npos) << text;
    ASSERT_TRUE(openSettings());
    EXPECT_TRUE(hasTick(LaunchAtLogin));
    closeMenu();

    ASSERT_TRUE(chooseSetting(LaunchAtLogin));
    EXPECT_TRUE(waitFor(kPatience, [&] { return !fs::exists(entry); }));

    // Made outside the launcher: the menu reads the system when it opens.
    testsupport::writeFile(entry, text);
    ASSERT_TRUE(openSettings());
    EXPECT_TRUE(hasTick(LaunchAtLogin));
    launcher_.stop();
}

TEST_F(SettingsMenuGuiTest, ShowInFolderAndCheckForUpdatesDoWhatTheySay) {
    installClient(release_);
    // xdg-open, as the launcher finds it on PATH, tells what it was asked to open.
    const std::string opened = root_.file("opened.txt");
    testsupport::writeFile(root_.file("tools/xdg-open"),
                           "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + "'\n");
    chmod(root_.file("tools/xdg-open").c_str(), 0755);
    testsupport::ScopedEnv path("PATH", root_.file("tools") + ":" + std::getenv("PATH"));
    ASSERT_TRUE(startUntilPlay(launcher_));

    ASSERT_TRUE(chooseSetting(ShowInFolder));
    ASSERT_TRUE(waitFor(kPatience, [&] { return fs::exists(opened); }));
    EXPECT_EQ(testsupport::readFile(opened), clientDir() + "\n");

    const int before = updates_.clientManifestRequests();
    ASSERT_TRUE(chooseSetting(CheckUpdates));
    EXPECT_TRUE(waitFor(kPatience, [&] { return updates_.clientManifestRequests() > before; }))
        << "a normal update pass fetches the manifest";
    EXPECT_TRUE(waitForRect(kMessageX, kMessageY, kMessageW, kMessageH, kTeal, 12, kPatience))
        << "and ends with the client up to date";
    launcher_.stop();
}

TEST_F(SettingsMenuGuiTest, RepairAsksFirstCancelLeavesTheClientAndAcceptRepairsIt) {
    installClient(release_);
    testsupport::writeFile(clientDir() + "/settings/player.otml", "kept");
    ASSERT_TRUE(startUntilPlay(launcher_));
    const std::size_t before = libraryRequests();

    ASSERT_TRUE(chooseSetting(Repair));
    ASSERT_TRUE(dialogShown()) << "the red title";
    auto accept = acceptButton();
    ASSERT_TRUE(accept);
    // The body wraps at 320, so the dialog is 354 wide; Accept starts 126 from its left edge.
    EXPECT_NEAR(accept->x - 126 + 177, 640, 2) << "the dialog is centred";
    keepScreenshot("repair-dialog.png");
    EXPECT_TRUE(clickCancel(*accept));
    ASSERT_TRUE(noPassStarted());
    EXPECT_EQ(libraryRequests(), before) << "cancel does nothing";

    ASSERT_TRUE(chooseSetting(Repair));
    ASSERT_TRUE(dialogShown());
    accept = acceptButton();
    ASSERT_TRUE(accept);
    EXPECT_TRUE(clickAccept(*accept));
    EXPECT_TRUE(waitFor(kPatience, [&] { return libraryRequests() > before; }))
        << "repair downloads the client again";
    EXPECT_TRUE(waitForRect(kMessageX, kMessageY, kMessageW, kMessageH, kTeal, 12, kPatience));
    EXPECT_EQ(testsupport::readFile(clientDir() + "/settings/player.otml"), "kept");
    launcher_.stop();
}

TEST_F(SettingsMenuGuiTest, ClearDataAsksFirstAndAcceptClearsTheUsersData) {
    installClient(release_);
    const std::string playerData = clientDir() + "/settings/player.otml";
    testsupport::writeFile(playerData, "mine");
    ASSERT_TRUE(startUntilPlay(launcher_));

    ASSERT_TRUE(chooseSetting(ClearData));
    ASSERT_TRUE(dialogShown());
    auto accept = acceptButton();
    ASSERT_TRUE(accept);
    EXPECT_TRUE(clickCancel(*accept));
    ASSERT_TRUE(noPassStarted());
    EXPECT_TRUE(fs::exists(playerData)) << "cancel does nothing";

    ASSERT_TRUE(chooseSetting(ClearData));
    ASSERT_TRUE(dialogShown());
    accept = acceptButton();
    ASSERT_TRUE(accept);
    EXPECT_TRUE(clickAccept(*accept));
    EXPECT_TRUE(waitFor(kPatience, [&] { return !fs::exists(playerData); }));
    EXPECT_TRUE(fs::exists(clientDir() + "/" + clientExe_)) << "the client stays";
    launcher_.stop();
}

TEST_F(SettingsMenuGuiTest, AcceptStaysDisabledWhileAnUpdateRuns) {
    testsupport::FileSet stale = release_;
    stale["libclient.so"] = "an older library";
    installClient(stale);
    // The start-up check waits, so the dialog can be opened before the update it finds runs;
    // the update then waits for the library until the test has seen what it looks for.
    updates_.holdClientManifestFrom(1);
    testsupport::Fault held;
    held.holdUntil = std::make_shared<std::atomic<bool>>(false);
    server_.setFault("/client/files/libclient.so", held);
    ASSERT_TRUE(startLauncher(launcher_));
    ASSERT_TRUE(waitForWindow());
    parkPointer();

    ASSERT_TRUE(chooseSetting(Repair));
    ASSERT_TRUE(dialogShown());
    const auto accept = acceptButton();
    ASSERT_TRUE(accept) << "Accept is enabled while nothing runs";

    updates_.releaseClientManifest();
    ASSERT_TRUE(waitFor(kPatience, [&] { return libraryRequests() > 0; })) << "the update runs";
    EXPECT_TRUE(waitFor(kPatience, [&] { return !acceptButton(); })) << "Accept is greyed out";
    clickWindow(accept->x + accept->width / 2, accept->y + accept->height / 2);
    EXPECT_TRUE(dialogOpen()) << "a disabled Accept closes nothing";

    server_.clearFault("/client/files/libclient.so");
    *held.holdUntil = true;
    ASSERT_TRUE(waitFor(kPatience, [&] { return acceptButton().has_value(); }))
        << "Accept comes back when the update is over";
    const std::size_t afterUpdate = libraryRequests();
    EXPECT_TRUE(clickAccept(*acceptButton()));
    EXPECT_TRUE(waitFor(kPatience, [&] { return libraryRequests() > afterUpdate; }))
        << "the repair runs";
    launcher_.stop();
}

}  // namespace
