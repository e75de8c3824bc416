#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/user_settings.h"
#include "tests/gui/x_display.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"
#include "tests/support/wait_for.h"

namespace testsupport {

// The Windows build's brevane-launcher.exe under Wine, on the X display that scripts/test windows
// started for Wine ($DISPLAY, 1920 x 1080), copied into a folder of the test's own with a
// launcher-config.json beside it, with its own APPDATA, talking to a FakeUpdateServer over HTTPS
// as https://localhost. One launcher runs at a time: it claims a mutex for the Wine session.
class WindowsLauncherTest : public testing::Test {
  protected:
    using Env = std::vector<std::pair<std::string, std::string>>;
    static constexpr const char* kTitle = "Brevane Launcher";
    static constexpr const char* kGame = "ZARQBrevane_GL.exe";
    // A deadline that only ends a test that would otherwise hang.
    static constexpr int kPatience = 60000;

    void SetUp() override;
    void TearDown() override;

    // Beside the launcher that startLauncher starts.
    void writeConfig();
    // The Windows test game as the client's executable, and a library.
    FileSet clientRelease() const;
    // The update server offers this client, no launcher update and one news item.
    void publish(const FileSet& client);
    void installClient(const FileSet& files);
    void writeSettings(const core::SettingsValues& values);
    std::string clientDir() const;
    std::string launcherDir() const;
    std::string logText() const;

    // Starts the launcher; env adds variables to its environment.
    bool startLauncher(ChildProcess& process, const Env& env = {});
    // Publishes clientRelease(), installs it, writes the configuration, starts the launcher and
    // returns its window once it offers Play.
    std::optional<unsigned long> startInstalled(ChildProcess& process, const Env& env = {});
    // The launcher's window once it is on screen; its geometry is then known.
    std::optional<unsigned long> waitForWindow(int timeoutMs = kPatience);
    bool windowShown();

    int sx(int x) const { return window_.x + x; }
    int sy(int y) const { return window_.y + y; }
    void parkPointer();
    // A click at window coordinates; the pointer stays until done() holds (false if it did not).
    bool clickUntil(int x, int y, const std::function<bool()>& done, int timeoutMs = kPatience);
    bool waitForPixel(int x, int y, const Rgb& colour, int tolerance, int timeoutMs = kPatience);
    bool rectHas(int x, int y, int w, int h, const Rgb& colour, int tolerance);
    bool waitForRect(int x, int y, int w, int h, const Rgb& colour, int tolerance,
                     int timeoutMs = kPatience);
    // Saves a screenshot of the window into $BREVANE_SCREENSHOT_DIR when that is set.
    void keepScreenshot(const std::string& name);

    TempDir root_;
    std::unique_ptr<XDisplay> x_;
    TestPki pki_;
    TestServer server_{pki_};
    FakeUpdateServer updates_{server_, "windows"};
    std::string launcherPath_;  // a copy of the build's, unless a test installs one
    WindowGeometry window_;
};

}  // namespace testsupport
