#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/user_settings.h"
#include "tests/gui/launcher_window.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace testsupport {

// The Windows build's brevane-launcher.exe under Wine, on the X display that scripts/test windows
// started for Wine ($DISPLAY, 1920 x 1080), copied into a folder of the test's own with a
// launcher-config.json beside it, with its own APPDATA, talking to a FakeUpdateServer over HTTPS
// as https://localhost. One launcher runs at a time: it claims a mutex for the Wine session.
class WindowsLauncherTest : public LauncherWindowTest {
  protected:
    using Env = std::vector<std::pair<std::string, std::string>>;
    static constexpr const char* kGame = "ZARQBrevane_GL.exe";
    static constexpr int kPatience = 60000;

    WindowsLauncherTest() : LauncherWindowTest(kPatience, 1900, 1060) {}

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

    // Starts the launcher with the arguments; env adds variables to its environment.
    bool startLauncher(ChildProcess& process, const Env& env = {},
                       const std::vector<std::string>& args = {});
    // Publishes clientRelease(), installs it, writes the configuration, starts the launcher and
    // returns its window once it offers Play.
    std::optional<unsigned long> startInstalled(ChildProcess& process, const Env& env = {});
    // The window is on screen, not hidden to the notification area.
    bool windowShown();

    TempDir root_;
    TestPki pki_;
    TestServer server_{pki_};
    FakeUpdateServer updates_{server_, "windows"};
    std::string launcherPath_;  // a copy of the build's, unless a test installs one
};

}  // namespace testsupport
