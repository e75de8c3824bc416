// brevane-launcher.exe under Wine: what the player sees and what the clicks do on Windows.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gui/screen_map.h"
#include "tests/support/run_program.h"
#include "tests/support/wine_run.h"
#include "tests/wine-gui/windows_launcher_fixture.h"

namespace {

using testsupport::ChildProcess;
using testsupport::near;
using testsupport::waitFor;
using namespace testsupport::screen;

using WindowsLauncher = testsupport::WindowsLauncherTest;

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(WindowsLauncher, OpensCentredInstallsTheClientAndPlayStartsTheGameInItsFolder) {
    const testsupport::FileSet release = clientRelease();
    publish(release);
    writeConfig();
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher));
    ASSERT_TRUE(waitForWindow());
    EXPECT_EQ(window_.width, 1280);
    EXPECT_EQ(window_.height, 720);
    // On this display the corner comes to 320, 180, which is also where the drag test's expected
    // positions start from.
    EXPECT_EQ(window_.x, (1920 - 1280) / 2);
    EXPECT_EQ(window_.y, (1080 - 720) / 2);
    parkPointer();
    ASSERT_TRUE(waitForPixel(kButtonX, kButtonY, kTeal, 4))
        << "Play once the client is installed: " << x_->pixel(sx(kButtonX), sy(kButtonY));
    // Nothing was installed beforehand, so these files can only have come from the update server.
    for (const auto& [path, bytes] : release)
        EXPECT_EQ(testsupport::readFile(clientDir() + "/" + path), bytes) << path;
    keepScreenshot("windows-main-screen.png");

    // The game writes its report whole, under its final name.
    const std::string report = testsupport::launchReportPath(clientDir());
    // Both conditions have to hold together: the report shows that the game ran, and the hidden
    // window that the launcher reacted to the start.
    ASSERT_TRUE(clickUntil(kButtonCentreX, kButtonY, [&] {
        return std::filesystem::exists(report) && !windowShown();
    })) << "the game reports its start, and the launcher closes to the tray";
    EXPECT_EQ(testsupport::launchReport(clientDir()),
              (std::vector<std::string>{testsupport::windowsPath(clientDir()), "--launcher"}));
    // Exactly one line, so the click must not have launched the game twice.
    EXPECT_EQ(count(logText(), "play: launching game"), 1u);
    launcher.stop();
}

// Drags the title strip from window point (80, 12) by (dx, dy) in ten steps, then lets go.
void dragTitle(const testsupport::WindowGeometry& window, int dx, int dy) {
    // With the window at 320, 180 the press lands on 400, 192. A drag by (100, 80) then goes
    // through 410, 200 and ends on 500, 272.
    const int x = window.x + 80, y = window.y + 12;
    testsupport::xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) +
                         " mousedown 1");
    // Multiplying before dividing makes the tenth step land exactly on the full distance, even
    // where dx or dy is not a multiple of ten. The short sleeps spread the moves out, so the drag
    // arrives as a series of motions and not as one jump.
    for (int step = 1; step <= 10; ++step) {
        testsupport::xdotool("mousemove " + std::to_string(x + dx * step / 10) + " " +
                             std::to_string(y + dy * step / 10) + " sleep 0.03");
    }
    testsupport::xdotool("mouseup 1");
}

TEST_F(WindowsLauncher, TheTitleStripMovesTheWindowThroughTheSystemAndEachPressStartsANewDrag) {
    ChildProcess launcher;
    const auto window = startInstalled(launcher);
    ASSERT_TRUE(window);
    // Polls, because the window may reach its place some time after the pointer has; a moment
    // without geometry counts as not there yet.
    const auto at = [&](int x, int y) {
        return waitFor(kPatience, [&] {
            const auto g = x_->geometry(*window);
            return g && g->x == x && g->y == y;
        });
    };
    // From the centred corner 320, 180 this should end at 420, 260.
    dragTitle(window_, 100, 80);
    EXPECT_TRUE(at(420, 260)) << "window at " << x_->geometry(*window)->x << ", "
                              << x_->geometry(*window)->y;
    // Brings window_ up to date after the move; the next dragTitle computes its press point from
    // it and would otherwise miss the strip.
    waitForWindow();
    // A player's next press comes after the launcher has seen the release: a title button shows
    // its hover only while no drag holds the pointer.
    const auto hoverShown = [&](int x) {
        // Compares a 24 x 24 patch around the button before and after the pointer moves onto it.
        // The pointer must start away from the button, as it does after a drag, which leaves it on
        // the title strip; otherwise the first picture would already show the hover and nothing
        // would change.
        const auto around = [&] {
            return x_->grab(sx(x) - 12, sy(kTitleButtonY) - 12, 24, 24).pixels;
        };
        const auto before = around();
        testsupport::xdotool("mousemove " + std::to_string(sx(x)) + " " +
                             std::to_string(sy(kTitleButtonY)));
        return waitFor(kPatience, [&] { return around() != before; });
    };
    ASSERT_TRUE(hoverShown(kMinimiseX)) << "the first drag ended";
    // Counted from where the first drag left the window: 420 - 60 = 360 and 260 - 40 = 220. A
    // window still tied to the first drag would end elsewhere.
    dragTitle(window_, -60, -40);
    EXPECT_TRUE(at(360, 220)) << "the release ended the first drag; a new press starts another: "
                              << x_->geometry(*window)->x << ", " << x_->geometry(*window)->y;
    waitForWindow();
    ASSERT_TRUE(hoverShown(kCloseX)) << "the second drag ended";
    EXPECT_TRUE(clickUntil(kCloseX, kTitleButtonY, [&] { return !windowShown(); }))
        << "the title bar's buttons still answer";
    launcher.stop();
}

TEST_F(WindowsLauncher, AFailedUpdateOffersRetryWhichShowsItsProgressAndInstalls) {
    const testsupport::FileSet release = clientRelease();
    publish(release);
    testsupport::Fault broken;
    broken.status = 500;
    // Only the library fails; the executable is still served, so a single bad file has to be
    // enough to fail the whole update.
    server_.setFault("/client/files/brevane.dll", broken);
    writeConfig();
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher));
    ASSERT_TRUE(waitForWindow());
    parkPointer();
    EXPECT_TRUE(waitForPixel(kButtonX, kButtonY, kOrange, 4))
        << "Retry: " << x_->pixel(sx(kButtonX), sy(kButtonY));
    EXPECT_TRUE(waitForRect(kMessageX, kMessageY, kMessageW, kMessageH, kRed, 12))
        << "the error line is red";

    // The retry's library arrives slowly, once the test has seen the progress.
    testsupport::Fault held;
    // The flag is shared with the server, which answers while the test goes on, hence the atomic
    // behind a shared pointer. It stays false until the test has seen the progress, so the checks
    // do not race against a quick download.
    held.holdUntil = std::make_shared<std::atomic<bool>>(false);
    // The library is 24 KiB, so at 1024 bytes per 100 ms it takes 24 pieces, or roughly 2.4
    // seconds once released.
    held.trickleDelayMs = 100;
    held.trickleChunk = 1024;
    // Takes the place of the 500 answer for the same path and must be set before the click, or the
    // retry would fail like the first attempt.
    server_.setFault("/client/files/brevane.dll", held);
    EXPECT_TRUE(clickUntil(kButtonCentreX, kButtonY, [&] {
        return near(x_->pixel(sx(kButtonX), sy(kButtonY)), kGrey, 4);
    })) << "the main button is disabled while the update runs";
    EXPECT_TRUE(waitForRect(kMessageX, kOverallBarY, kMessageW, 8, kBlueBar, 70))
        << "the overall progress bar";
    keepScreenshot("windows-update-in-progress.png");
    *held.holdUntil = true;
    EXPECT_TRUE(waitForPixel(kButtonX, kButtonY, kTeal, 4))
        << "Play once the update is done: " << x_->pixel(sx(kButtonX), sy(kButtonY))
        << "\nlauncher.log:\n"
        << logText();
    EXPECT_TRUE(rectHas(kMessageX, kMessageY, kMessageW, kMessageH, kTeal, 12))
        << "the success line is teal";
    EXPECT_EQ(testsupport::readFile(clientDir() + "/brevane.dll"), release.at("brevane.dll"));
    launcher.stop();
}

// Runs the same installation twice, first with the default backend and then with Direct3D 11
// forced, and compares the two main screens pixel by pixel.
TEST_F(WindowsLauncher, Direct3D11DrawsTheScreenThatOpenGlDraws) {
    ChildProcess launcher;
    ASSERT_TRUE(startInstalled(launcher));
    const testsupport::Image opengl = x_->grab(window_.x, window_.y, 1280, 720);
    launcher.stop();
    // The next launcher must not start while the first still holds the session's mutex, and
    // startInstalled could also mistake the old window for the new one.
    ASSERT_TRUE(waitFor(kPatience, [&] { return !x_->findWindow(kTitle); }));

    // Set to nothing at all, the variable still forces Direct3D 11.
    ASSERT_TRUE(startInstalled(launcher, {{"LAUNCHER2_FORCE_DX11", ""}}));
    keepScreenshot("windows-main-screen-direct3d11.png");
    const testsupport::Image direct3d = x_->grab(window_.x, window_.y, 1280, 720);
    launcher.stop();

    // Both runs write to the same log. One line for each backend therefore means that the first
    // run used OpenGL and that the forced run did not create an OpenGL context as well.
    const std::string log = logText();
    EXPECT_EQ(count(log, "[render] OpenGL context = 3.2 Core"), 1u);
    EXPECT_EQ(count(log, "[render] backend = DirectX11 (OpenGL3 unavailable)"), 1u);
    // Has to be an ASSERT: the loop below indexes both pictures by the size of the first.
    ASSERT_EQ(opengl.pixels.size(), direct3d.pixels.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < opengl.pixels.size(); ++i) {
        // Small colour differences of up to the tolerance are not counted. The limit below is half
        // a percent of the picture: 1280 x 720 = 921600 pixels, so fewer than 4608 may differ.
        if (!near(opengl.pixels[i], direct3d.pixels[i], 8)) ++differing;
    }
    // Both draw the same triangles; rasterisers may differ on an edge here and there.
    EXPECT_LT(differing, opengl.pixels.size() / 200) << differing << " pixels differ";
}

// The notification area of a desktop without one of its own is Wine's "Wine System Tray"
// window; the launcher's icon is its first.
std::optional<testsupport::WindowGeometry> trayIcon(testsupport::XDisplay& x) {
    // Returns the geometry of the whole tray window, not of the icon; callers work out the icon's
    // place from it.
    const auto tray = x.findWindow("Wine System Tray");
    if (!tray) return std::nullopt;
    return x.geometry(*tray);
}

TEST_F(WindowsLauncher, CloseHidesToTheTrayTheIconShowsItAgainAndASecondStartToo) {
    ChildProcess launcher;
    ASSERT_TRUE(startInstalled(launcher));

    ASSERT_TRUE(clickUntil(kCloseX, kTitleButtonY, [&] { return !windowShown(); }))
        << "close hides the window";
    std::optional<testsupport::WindowGeometry> tray;
    // The assignment inside the condition keeps the geometry from the successful poll, and the
    // ASSERT guarantees that tray holds a value before it is dereferenced below.
    ASSERT_TRUE(waitFor(kPatience, [&] { return (tray = trayIcon(*x_)).has_value(); }))
        << "the icon is in the notification area";
    // Half the shorter side is the centre of the first square cell, whichever way the tray runs. A
    // tray of 96 x 32 gives 16, so the click lands 16 pixels in from its top left corner.
    const int half = std::min(tray->width, tray->height) / 2;
    testsupport::clickAt(tray->x + half, tray->y + half);
    EXPECT_TRUE(waitFor(kPatience, [&] { return windowShown(); })) << "a click shows it again";
    parkPointer();

    // Hidden again on purpose: with the window still on screen, the check after the second start
    // would pass without that start doing anything.
    ASSERT_TRUE(clickUntil(kCloseX, kTitleButtonY, [&] { return !windowShown(); }));
    ChildProcess second;
    ASSERT_TRUE(startLauncher(second));
    // The second process has to end by itself with code 0; the test never stops it.
    const auto status = second.wait(kPatience);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(waitFor(kPatience, [&] { return windowShown(); }))
        << "the second start shows the first launcher's window";
    // Both processes share one application-data folder and so one log, where a full second start
    // would add another such line.
    EXPECT_EQ(count(logText(), "boot start"), 1u) << "the second start touched nothing";
    // A wait of 0 only asks for the state: no exit code means that the process is still running.
    EXPECT_FALSE(launcher.wait(0)) << "the first launcher runs on";
    launcher.stop();
}

// Does the setup by hand because startInstalled waits for a visible window, which must not appear
// here.
TEST_F(WindowsLauncher, StartedWithTheSystemItWaitsInTheTrayUntilItsIconIsClicked) {
    const testsupport::FileSet release = clientRelease();
    publish(release);
    installClient(release);
    writeConfig();
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher, {}, {"--autostart"}));
    std::optional<testsupport::WindowGeometry> tray;
    ASSERT_TRUE(waitFor(kPatience, [&] { return (tray = trayIcon(*x_)).has_value(); }))
        << "the icon is in the notification area";
    // The log line shows that the launcher is past its start. Without this wait the check for no
    // window could pass merely because it came too early.
    ASSERT_TRUE(waitFor(kPatience, [&] {
        return logText().find("client-data rules: fetched") != std::string::npos;
    })) << "the launcher is at work";
    EXPECT_FALSE(windowShown()) << "no window at sign-in";

    const int half = std::min(tray->width, tray->height) / 2;
    testsupport::clickAt(tray->x + half, tray->y + half);
    EXPECT_TRUE(waitFor(kPatience, [&] { return windowShown(); })) << "the icon shows it";
    launcher.stop();
}

// The Run value as another program sees it; empty when there is none.
std::string runValue() {
    // Asks through a separate reg process, so the answer comes from the registry and not from the
    // launcher's own idea of the setting. Any nonzero exit reads as no value.
    const testsupport::RunResult r = testsupport::runProgram(
        {"/usr/bin/wine", "reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
         "/v", "Brevane Launcher"},
        60000);
    return r.code == 0 ? r.out : std::string();
}

TEST_F(WindowsLauncher, StartWithSystemWritesAndRemovesTheRunValue) {
    // The registry belongs to the Wine prefix, not to the test's folder, so a value left by an
    // earlier run would make the first menu click turn the setting off instead of on.
    ASSERT_EQ(runValue(), "") << "no start with the system before the test";
    ChildProcess launcher;
    ASSERT_TRUE(startInstalled(launcher));
    // White pixels in the Language row stand for an open menu, whichever row is going to be
    // clicked.
    const auto menuShown = [&] { return rectHas(kMenuItemX, Language - 8, 40, 16, kWhite, 40); };
    // Opens the menu with the gear, then clicks the row until the menu has closed. If the menu
    // never opens, the row is not clicked and the result is false.
    const auto choose = [&](int row) {
        return clickUntil(kGearX, kGearY, menuShown) &&
               clickUntil(kMenuItemX, row, [&] { return !menuShown(); });
    };

    ASSERT_TRUE(choose(LaunchAtLogin));
    std::string value;
    // Keeps the output of the last query, so the check below examines the same text that ended the
    // wait.
    EXPECT_TRUE(waitFor(kPatience, [&] { return !(value = runValue()).empty(); }));
    // The path has to be in quotes, so that one with spaces stays a single argument, and be
    // followed by the argument that makes the launcher start in the tray.
    EXPECT_NE(value.find("\"" + testsupport::windowsPath(launcherPath_) + "\" --autostart"),
              std::string::npos)
        << value;

    // The same menu row toggles the setting, so choosing it again turns it off and also leaves the
    // prefix without the value for later tests.
    ASSERT_TRUE(choose(LaunchAtLogin));
    EXPECT_TRUE(waitFor(kPatience, [&] { return runValue().empty(); })) << "turned off, it goes";
    launcher.stop();
}

}  // namespace
