// The real brevane-launcher under Xvfb: what the player sees and what the clicks do.
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gui/launcher_fixture.h"
#include "tests/gui/screen_map.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

namespace {

using testsupport::ChildProcess;
using testsupport::near;
using testsupport::Rgb;
using testsupport::waitFor;

using namespace testsupport::screen;

using LauncherTest = testsupport::LauncherGuiTest;

// Goes through the window's life in one run, because each part needs the one before: the centred
// position of 320, 180 is where the drag starts, and the close button is clicked where the drag
// left the window.
TEST_F(LauncherTest, OpensCentredFollowsATitleDragAndQuitsOnClose) {
    ChildProcess launcher;
    const auto window = startInstalled(launcher);
    ASSERT_TRUE(window) << "Play is teal once the check found the client up to date: "
                        << x_->pixel(sx(kButtonX), sy(kButtonY));
    EXPECT_EQ(window_.width, 1280);
    EXPECT_EQ(window_.height, 720);
    EXPECT_EQ(window_.x, (1920 - 1280) / 2);
    EXPECT_EQ(window_.y, (1080 - 720) / 2);
    EXPECT_FALSE(rectHas(kMessageX, kMessageY, kMessageW, kMessageH, kRed, 12));
    keepScreenshot("main-screen.png");

    // Drag the title strip by (+100, +80).
    testsupport::xdotool("mousemove " + std::to_string(sx(80)) + " " + std::to_string(sy(12)) +
                         " mousedown 1");
    // Ten steps of 10 and 8 pixels with short pauses, so the launcher sees a moving pointer and
    // not one jump. They add up to 100 and 80, which takes the window from 320, 180 to 420, 260.
    for (int step = 1; step <= 10; ++step) {
        testsupport::xdotool("mousemove " + std::to_string(sx(80) + 10 * step) + " " +
                             std::to_string(sy(12) + 8 * step) + " sleep 0.03");
    }
    EXPECT_TRUE(waitFor(kPatience,
                        [&] {
                            const auto g = x_->geometry(*window);
                            return g && g->x == 420 && g->y == 260;
                        }))
        << "window at " << x_->geometry(*window)->x << ", " << x_->geometry(*window)->y;
    // The button is let go only after the position was checked, so the window has to follow during
    // the drag and not just jump at its end.
    testsupport::xdotool("mouseup 1");
    // The window has moved, so it is looked up again before sx and sy place the click on the close
    // button.
    waitForWindow();

    testsupport::clickAt(sx(kCloseX), sy(kTitleButtonY));
    const auto status = launcher.wait(kPatience);
    ASSERT_TRUE(status) << "closing the window (no tray) ends the launcher";
    EXPECT_EQ(*status, 0);
}

// On a busy machine the launcher may see a press only after the pointer moved on; the drag still
// grabs the point where the button went down. The launcher is stopped while the whole drag is
// made, so every event reaches it at once. The pointer moves along the strip: the GUI library
// places the late press where the pointer is by then, which must still be the strip.
TEST_F(LauncherTest, ADragSeenLateStillFollowsThePointerFromWhereItWasPressed) {
    ChildProcess launcher;
    const auto window = startInstalled(launcher);
    ASSERT_TRUE(window);
    // The goal is measured from here and not from a fixed position, since this test is about the
    // distance only.
    const auto before = x_->geometry(*window);
    ASSERT_TRUE(before);

    // A stopped process reads no events, but the X server goes on accepting the pointer's moves
    // and keeps them for it. On SIGCONT the launcher finds the press and all five moves waiting.
    ASSERT_EQ(kill(launcher.pid(), SIGSTOP), 0);
    testsupport::xdotool("mousemove " + std::to_string(sx(80)) + " " + std::to_string(sy(12)) +
                         " mousedown 1");
    // Five steps of 20 pixels make 100, with y unchanged. Were the drag measured from where the
    // pointer is when the press is handled, the window would fall short of the 100 pixels expected
    // below.
    for (int step = 1; step <= 5; ++step) {
        testsupport::xdotool("mousemove " + std::to_string(sx(80) + 20 * step) + " " +
                             std::to_string(sy(12)));
    }
    ASSERT_EQ(kill(launcher.pid(), SIGCONT), 0);
    EXPECT_TRUE(waitFor(kPatience,
                        [&] {
                            const auto g = x_->geometry(*window);
                            return g && g->x == before->x + 100 && g->y == before->y;
                        }))
        << "window at " << x_->geometry(*window)->x << ", " << x_->geometry(*window)->y;
    testsupport::xdotool("mouseup 1");
    launcher.stop();
}

TEST_F(LauncherTest, PlayIsGreyWhileItsCheckRunsThenTheGameStartsAndTheLauncherCloses) {
    // The release is published and also installed, so the check at the start asks for the manifest
    // once and shows Play. The click on Play then makes the second request, the one that is held.
    const testsupport::FileSet release = clientRelease();
    publish(release);
    installClient(release);
    writeConfig();
    // The check that Play starts waits until the test has seen the button.
    updates_.holdClientManifestFrom(2);
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher));
    ASSERT_TRUE(waitForWindow());
    parkPointer();
    ASSERT_TRUE(waitForPixel(kButtonX, kButtonY, kTeal, 4, kPatience));

    // Grey can be waited for without a race: the check behind it cannot finish before the manifest
    // is released below.
    EXPECT_TRUE(clickUntil(kButtonCentreX, kButtonY,
                           [&] { return near(x_->pixel(sx(kButtonX), sy(kButtonY)), kGrey, 4); }))
        << "Play is disabled while its check runs: " << x_->pixel(sx(kButtonX), sy(kButtonY));
    updates_.releaseClientManifest();

    const auto status = launcher.wait(kPatience);
    ASSERT_TRUE(status) << "close on launch without a tray ends the launcher";
    EXPECT_EQ(*status, 0);
    // The client is a process of its own and may write its marker after the launcher has ended, so
    // the file is waited for.
    const std::string marker = clientDir() + "/" + clientExe_ + ".ran";
    ASSERT_TRUE(waitFor(kPatience, [&] { return std::filesystem::exists(marker); }));
    EXPECT_EQ(testsupport::readFile(marker), "--launcher\n");
    // One request for the check at the start and one for Play; launching the game itself asks for
    // no third.
    EXPECT_EQ(updates_.clientManifestRequests(), 2);
}

TEST_F(LauncherTest, UpdateClientShowsProgressThenPlayWithTheSuccessLine) {
    const testsupport::FileSet release = clientRelease();
    publish(release);
    writeConfig();
    // Nothing is installed, so the first check would start the update by itself. The running
    // client prevents that and leaves Update Client on the button for the test to click.
    startFakeClient();
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher));
    ASSERT_TRUE(waitForWindow());
    parkPointer();
    // The tolerance is 16 here and not 4, because the button pulses and its shade keeps changing
    // around the orange.
    ASSERT_TRUE(waitForPixel(kButtonX, kButtonY, kOrange, 16, kPatience))
        << "Update Client (pulsing orange): " << x_->pixel(sx(kButtonX), sy(kButtonY));
    // The client has to be gone before the click, or it would keep the launcher from updating.
    fakeClient_.stop();

    // The library arrives only once the test has seen the update under way.
    testsupport::Fault held;
    held.holdUntil = std::make_shared<std::atomic<bool>>(false);
    // Once let go, the library still arrives slowly: 24 KiB in chunks of 1 KiB, 100 ms each, take
    // about 2.4 seconds. The screenshot 800 ms after the release therefore shows a download half
    // way.
    held.trickleDelayMs = 100;
    held.trickleChunk = 1024;
    server_.setFault("/client/files/libclient.so", held);
    EXPECT_TRUE(clickUntil(kButtonCentreX, kButtonY, [&] {
        return near(x_->pixel(sx(kButtonX), sy(kButtonY)), kGrey, 4);
    })) << "the main button is disabled while the update runs";
    EXPECT_TRUE(waitForRect(kMessageX, kOverallBarY, kMessageW, 8, kBlueBar, 70, kPatience))
        << "the overall progress bar is drawn in blue";
    EXPECT_TRUE(waitForRect(kCancelX - 10, kCancelY - 10, 20, 20, kMuted, 30, kPatience))
        << "with the cross that cancels it";
    *held.holdUntil = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    keepScreenshot("update-in-progress.png");

    EXPECT_TRUE(waitForPixel(kButtonX, kButtonY, kTeal, 4, kPatience))
        << "Play once the update is done: " << x_->pixel(sx(kButtonX), sy(kButtonY));
    EXPECT_TRUE(rectHas(kMessageX, kMessageY, kMessageW, kMessageH, kTeal, 12))
        << "the success line is teal";
    // Hashes are compared in place of the contents, so a mismatch prints two short strings and not
    // 24 KiB of binary data.
    EXPECT_EQ(testsupport::sha256Hex(testsupport::readFile(clientDir() + "/libclient.so")),
              testsupport::sha256Hex(release.at("libclient.so")));
    launcher.stop();
}

TEST_F(LauncherTest, FailedUpdateOffersRetryWithTheErrorAndRetryStartsAnother) {
    publish(clientRelease());
    // The update that the first check starts plans from that check's manifest; it fails on a
    // file instead.
    testsupport::Fault broken;
    // Only the library fails. The manifest is still answered, so the launcher gets as far as
    // downloading before the error.
    broken.status = 500;
    server_.setFault("/client/files/libclient.so", broken);
    writeConfig();
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher));
    ASSERT_TRUE(waitForWindow());
    parkPointer();
    EXPECT_TRUE(waitForPixel(kButtonX, kButtonY, kOrange, 4, kPatience))
        << "Retry is orange and still: " << x_->pixel(sx(kButtonX), sy(kButtonY));
    EXPECT_TRUE(waitForRect(kMessageX, kMessageY, kMessageW, kMessageH, kRed, 12, kPatience))
        << "the error line is red";

    // Read after the failure is on the screen, when the first update is over, so a higher count
    // can only come from the click on Retry.
    const int before = updates_.clientManifestRequests();
    EXPECT_TRUE(clickUntil(kButtonCentreX, kButtonY, [&] {
        return updates_.clientManifestRequests() > before;
    })) << "Retry runs a normal update, which fetches the manifest";
    // The fault is still set, so the second update fails too and ends at Retry again.
    EXPECT_TRUE(waitForPixel(kButtonX, kButtonY, kOrange, 4, kPatience));
    launcher.stop();
}

// A player who starts an update can stop it; what was already verified is kept for the next one.
TEST_F(LauncherTest, ARunningUpdateCanBeCancelledAndRetriedLater) {
    publish(clientRelease());
    writeConfig();
    // The hold is not lifted until after the cancel, so the update cannot finish before the click
    // on the cross, however slow the machine.
    testsupport::Fault held;
    held.holdUntil = std::make_shared<std::atomic<bool>>(false);
    server_.setFault("/client/files/libclient.so", held);
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher));
    ASSERT_TRUE(waitForWindow());
    parkPointer();
    // Nothing is installed: the first check starts the update by itself.
    ASSERT_TRUE(waitFor(kPatience, [&] {
        // Both are needed: the request shows that the download has reached the library, the muted
        // pixels that the cross is there to be clicked.
        return server_.requestCount("/client/files/libclient.so") > 0 &&
               rectHas(kCancelX - 10, kCancelY - 10, 20, 20, kMuted, 30);
    })) << "the cross beside the progress";

    EXPECT_TRUE(clickUntil(kCancelX, kCancelY, [&] {
        return rectHas(kMessageX, kMessageY, kMessageW, kMessageH, kRed, 12);
    })) << "the cancelled update says so in the result line";
    parkPointer();
    EXPECT_TRUE(waitForPixel(kButtonX, kButtonY, kOrange, 4, kPatience)) << "Retry";
    // The count of requests for the executable is the measure here: 1 before the cancel, and still
    // 1 after Retry if the file was kept.
    const std::string exe = testsupport::FakeUpdateServer::clientFilePath(clientExe_);
    ASSERT_EQ(server_.requestCount(exe), 1u) << "the executable was verified before the cancel";

    // The fault goes first, so that the request made by Retry is answered normally. Setting the
    // flag then lets go of the reply still held for the cancelled update.
    server_.clearFault("/client/files/libclient.so");
    *held.holdUntil = true;
    EXPECT_TRUE(clickUntil(kButtonCentreX, kButtonY, [&] {
        return rectHas(kMessageX, kMessageY, kMessageW, kMessageH, kTeal, 12);
    })) << "Retry finishes the update";
    EXPECT_EQ(server_.requestCount(exe), 1u) << "and fetches only what was missing";
    launcher.stop();
}

TEST_F(LauncherTest, InvalidConfigurationShowsOnlyTheErrorScreen) {
    // The launcher refuses this address while reading its configuration, so nothing has to be
    // published for this test.
    writeConfig("http://127.0.0.1:9/");
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher));
    ASSERT_TRUE(waitForWindow());
    parkPointer();
    EXPECT_TRUE(waitForRect(36, 40, 500, 24, kRed, 12, kPatience)) << "the red heading";
    EXPECT_TRUE(rectHas(36, 84, 900, 24, kWhite, 40)) << "the message in white";
    // One pixel is compared with each colour the main button can have. Teal and orange get a wide
    // tolerance of 40, so that a hovered or pulsing shade would be noticed as well.
    const Rgb button = x_->pixel(sx(kButtonX), sy(kButtonY));
    EXPECT_FALSE(testsupport::near(button, kTeal, 40) || testsupport::near(button, kGrey, 4) ||
                 testsupport::near(button, kOrange, 40))
        << "no main button on the error screen: " << button;
    EXPECT_NE(logText().find("config invalid: "), std::string::npos);
    EXPECT_EQ(updates_.clientManifestRequests(), 0);

    testsupport::clickAt(sx(kCloseX), sy(kTitleButtonY));
    const auto status = launcher.wait(kPatience);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

TEST_F(LauncherTest, MinimisedWindowRendersNothingAndASecondStartRestoresIt) {
    publish(clientRelease());
    writeConfig();
    // Keeps the launcher at Update Client, whose pulsing needs new frames all the time. A still
    // button would prove nothing about rendering that stops when the window is minimised.
    startFakeClient();
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher));
    const auto window = waitForWindow();
    ASSERT_TRUE(window);
    parkPointer();
    ASSERT_TRUE(waitForPixel(kButtonX, kButtonY, kOrange, 16, kPatience));

    // The pulsing button keeps the loop rendering: the screen keeps showing new shades of it,
    // however slowly a busy machine draws them.
    std::vector<testsupport::Rgb> shades;
    // Only shades not seen before are added, so a picture that stands still remains at one and the
    // wait fails. Four different ones show that frames keep coming, without asking for any frame
    // rate.
    EXPECT_TRUE(waitFor(kPatience, [&] {
        const testsupport::Rgb now = x_->pixel(sx(kButtonX), sy(kButtonY));
        if (std::find(shades.begin(), shades.end(), now) == shades.end()) shades.push_back(now);
        return shades.size() >= 4;
    })) << "a pulsing button is drawn continuously";

    ASSERT_TRUE(clickUntil(kMinimiseX, kTitleButtonY, [&] { return !x_->viewable(*window); }))
        << "minimised";
    // Lets the last frames from the click and the minimising pass, so that their cost is not part
    // of the measurement.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double t0 = cpuSeconds(launcher.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The limit of 0.05 seconds within 1.5 is about 3 percent of one core. At 100 clock ticks a
    // second, up to 4 ticks pass and 5 do not.
    const double minimised = cpuSeconds(launcher.pid()) - t0;
    EXPECT_LT(minimised, 0.05) << "nothing is rendered while minimised";

    // It shares the runtime folder with the first launcher, and so the single-instance lock. It is
    // expected to hand over and end with 0, not to open a window of its own.
    ChildProcess second;
    ASSERT_TRUE(startLauncher(second));
    const auto status = second.wait(kPatience);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(waitFor(kPatience, [&] { return x_->viewable(*window); })) << "restored";
    parkPointer();
    EXPECT_TRUE(waitForPixel(kButtonX, kButtonY, kOrange, 16, kPatience));
    launcher.stop();
}

TEST_F(LauncherTest, SecondStartExitsAndBringsTheWindowForward) {
    ChildProcess launcher;
    ASSERT_TRUE(startInstalled(launcher));

    // A white window of the same place and size hides the launcher. Pure white with tolerance 0 at
    // the button's position shows that the cover really lies on top.
    const unsigned long cover = x_->openCover(window_.x, window_.y, window_.width, window_.height);
    ASSERT_TRUE(waitForPixel(kButtonX, kButtonY, kWhite, 0, kPatience)) << "covered";

    ChildProcess second;
    ASSERT_TRUE(startLauncher(second));
    const auto status = second.wait(kPatience);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    // The cover is still open at this point, so teal can only be seen if the launcher was raised
    // above it. That is why the cover is closed afterwards.
    EXPECT_TRUE(waitForPixel(kButtonX, kButtonY, kTeal, 4, kPatience))
        << "the launcher is in front again: " << x_->pixel(sx(kButtonX), sy(kButtonY));
    x_->closeCover(cover);

    const std::string log = logText();
    std::size_t boots = 0;
    // Each search begins one character behind the last match, so every start in the log is counted
    // once. A second launcher that went through its own boot would make it 2.
    for (std::size_t at = log.find("boot start"); at != std::string::npos;
         at = log.find("boot start", at + 1)) {
        ++boots;
    }
    EXPECT_EQ(boots, 1u) << "the second start touched nothing";
    // A wait of 0 ms returns at once, and no exit status means the process is still running.
    EXPECT_TRUE(launcher.wait(0) == std::nullopt) << "the first launcher runs on";
    launcher.stop();
}

}  // namespace
