#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/user_settings.h"
#include "tests/gui/launcher_window.h"
#include "tests/gui/test_news.h"
#include "tests/gui/x_display.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"
#include "tests/support/xvfb_server.h"

namespace testsupport {

// The real brevane-launcher, copied into a folder of the test's own with a launcher-config.json
// beside it, on a private 1920 x 1080 X display with a window manager, with its own APPDATA and
// runtime folder, talking to a FakeUpdateServer over HTTPS.

class LauncherGuiTest : public LauncherWindowTest {
  protected:
    static constexpr int kPatience = 30000;

    LauncherGuiTest() : LauncherWindowTest(kPatience, 5, 5) {}

    void SetUp() override;
    void TearDown() override;

    // The configuration beside the launcher; updaterUrl empty means the test server.
    void writeConfig(const std::string& updaterUrl = "");
    // A client whose executable records its arguments in a file beside itself.
    FileSet clientRelease() const;
    // The update server offers this client (its executable owned by the client-data rules), no
    // launcher update and one news item.
    void publish(const FileSet& client);
    // Puts the files into the client folder, as an earlier update would have.
    void installClient(const FileSet& files);
    std::string clientDir() const;
    std::string logText() const;

    bool startLauncher(ChildProcess& process, const std::vector<std::string>& args = {});
    // Publishes clientRelease() and installs it, writes the configuration, starts the launcher
    // and returns its window once it offers Play.
    std::optional<unsigned long> startInstalled(ChildProcess& process);
    // Starts the launcher and returns its window once it offers Play.
    std::optional<unsigned long> startUntilPlay(ChildProcess& process);
    // The player's settings as the launcher saved them.
    core::SettingsValues savedSettings() const;
    // A click whose effect cannot be seen (on a disabled control, or one that changes nothing):
    // the pointer rests on the control until the launcher has drawn it hovered and a while after
    // the click, then it is parked.
    void clickWindow(int x, int y);
    // Opens the settings menu and finds its right end; false when it did not show.
    bool openSettings();
    // Whether the settings menu is open.
    bool settingsShown();
    // A click on the empty background closes the settings menu.
    bool closeSettings();
    // Opens the settings menu and clicks the item on the row at window height y; an enabled item
    // closes the menu, a disabled one (closes false) leaves it open.
    bool chooseSetting(int y, bool closes = true);
    // Whether the open menu shows a tick on the row at window height y.
    bool hasTick(int y);
    // Opens the settings menu and picks the language of the submenu's nth row.
    bool chooseLanguage(int index);
    // A process that looks like the running game client, which keeps the launcher from updating:
    // a check's finding then stays on the button.
    void startFakeClient();

    // CPU seconds (user + system) the process has used so far.
    static double cpuSeconds(pid_t pid);

    TempDir root_;
    XvfbServer xvfb_{"1920x1080x24"};
    ChildProcess windowManager_;
    TestPki pki_;
    TestServer server_{pki_};
    FakeUpdateServer updates_{server_};
    std::unique_ptr<ScopedEnv> appData_, runtimeDir_, sessionBus_, caBundle_, renderThreads_,
        leakCheck_;
    std::string launcherPath_;
    // The client executable's name, unique to the test: the launcher looks for a running client
    // among all processes, and tests running side by side must not see each other's.
    std::string clientExe_;
    ChildProcess fakeClient_;
    int menuRight_ = 0;  // the right end of the language row's arrow in the open menu
};

}  // namespace testsupport
