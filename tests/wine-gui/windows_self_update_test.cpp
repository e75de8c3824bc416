// The Windows installer and the launcher's self-update under Wine: version A installed by its
// installer finds installer B on the server, verifies it, starts it and quits; B replaces the
// files and starts the new launcher. A tampered installer is never started.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gui/screen_map.h"
#include "tests/support/run_program.h"
#include "tests/support/wine_run.h"
#include "tests/wine-gui/windows_launcher_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::waitFor;

const char* kUninstallKey =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BrevaneLauncher";

// The installer scripts/windows-installer made of the Windows build, and of the next version's
// build (scripts/test windows names it in BREVANE_NEXT_INSTALLER).
std::string installerIn(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().extension() == ".exe") return entry.path().string();
    }
    return {};
}

std::string versionOf(const std::string& installer) {
    const std::string name = fs::path(installer).filename().string();
    const std::string prefix = "BrevaneLauncherSetup-", suffix = ".exe";
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0) return "";
    return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

std::string regQuery(const std::string& key) {
    const testsupport::RunResult r =
        testsupport::runProgram({"/usr/bin/wine", "reg", "query", key}, 60000);
    return r.code == 0 ? r.out : std::string();
}

// The Start-menu shortcut in the prefix's user profile.
bool hasStartMenuShortcut() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (!prefix) return false;
    std::error_code ec;
    for (const auto& user : fs::directory_iterator(std::string(prefix) + "/drive_c/users", ec)) {
        if (fs::exists(user.path() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs" /
                       "Brevane Launcher.lnk")) {
            return true;
        }
    }
    return false;
}

class WindowsSelfUpdate : public testsupport::WindowsLauncherTest {
  protected:
    void TearDown() override {
        // Whatever happened, the prefix keeps no installation of this test.
        if (fs::exists(installDir() + "/uninstall.exe")) uninstall();
        WindowsLauncherTest::TearDown();
    }

    // NSIS takes /D= unquoted, and Wine quotes an argument with a space.
    std::string installDir() const { return root_.file("programs/BrevaneLauncher"); }

    // Removes what the installer put there; the test's own configuration stays.
    void uninstall() {
        testsupport::runProgram(
            {"/usr/bin/wine", testsupport::windowsPath(installDir() + "/uninstall.exe"), "/S"},
            60000);
        // It copies itself elsewhere and returns at once; the copy does the work.
        EXPECT_TRUE(
            waitFor(kPatience, [&] { return !fs::exists(installDir() + "/uninstall.exe"); }));
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(installDir(), ec))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"launcher-config.json"});
    }

    // The launcher's install button, above the news.
    static constexpr int kInstallX = 640, kInstallY = 64;
};

TEST_F(WindowsSelfUpdate, TheInstalledLauncherUpdatesItselfThroughTheNextInstaller) {
    const std::string installerA = installerIn(testsupport::windowsBuild() + "/installer");
    const char* next = std::getenv("BREVANE_NEXT_INSTALLER");
    ASSERT_FALSE(installerA.empty()) << "scripts/windows-installer makes it";
    ASSERT_TRUE(next && *next) << "BREVANE_NEXT_INSTALLER names the next version's installer";
    const std::string installerB = next;
    const std::string versionA = versionOf(installerA), versionB = versionOf(installerB);
    ASSERT_NE(versionA, versionB);

    // Version A, installed silently where the test says.
    const testsupport::RunResult installed =
        testsupport::runProgram({"/usr/bin/wine", testsupport::windowsPath(installerA), "/S",
                                 "/D=" + testsupport::windowsPath(installDir())},
                                kPatience);
    ASSERT_EQ(installed.code, 0);
    launcherPath_ = installDir() + "/brevane-launcher.exe";
    ASSERT_TRUE(fs::exists(launcherPath_));
    EXPECT_NE(regQuery(kUninstallKey).find(versionA), std::string::npos) << "registered";
    EXPECT_TRUE(hasStartMenuShortcut());

    const testsupport::FileSet release = clientRelease();
    publish(release);
    installClient(release);
    writeConfig();
    core::SettingsValues settings;
    settings.hideToTrayOnClose = false;  // closing ends the launcher
    writeSettings(settings);

    // Installer B offered, but its bytes are not the ones its metadata names.
    const std::string file = fs::path(installerB).filename().string();
    updates_.setInstaller(versionB, file, testsupport::readFile(installerB));
    const std::string served = testsupport::FakeUpdateServer::launcherFilePath(file);
    testsupport::Fault tampered;
    tampered.wrongTimes = 1000;
    server_.setFault(served, tampered);
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher));
    ASSERT_TRUE(waitForWindow());
    ASSERT_TRUE(waitFor(kPatience, [&] {
        return logText().find("launcher-update: installer download failed") != std::string::npos;
    }));
    EXPECT_EQ(logText().find("launching installer"), std::string::npos);
    EXPECT_FALSE(fs::exists(launcherDir() + "/update/" + file)) << "nothing unverified is kept";
    launcher.stop();
    ASSERT_TRUE(waitFor(kPatience, [&] { return !x_->findWindow(kTitle); }));

    // Served as published: A downloads and verifies it, offers it, starts it and quits.
    server_.clearFault(served);
    ASSERT_TRUE(startLauncher(launcher));
    ASSERT_TRUE(waitForWindow());
    parkPointer();
    ASSERT_TRUE(waitFor(kPatience, [&] {
        return logText().find("launcher-update: installer downloaded + verified") !=
               std::string::npos;
    }));
    EXPECT_TRUE(
        waitForRect(kInstallX - 120, kInstallY - 20, 240, 40, testsupport::screen::kOrange, 40))
        << "Install Launcher is offered";
    keepScreenshot("windows-launcher-update.png");
    ASSERT_TRUE(clickUntil(kInstallX, kInstallY, [&] {
        return logText().find("launching installer") != std::string::npos;
    }));
    const auto status = launcher.wait(kPatience);
    ASSERT_TRUE(status) << "the launcher quits once the installer is started";
    EXPECT_EQ(*status, 0);

    // B waits for A to be gone, replaces the files and starts the launcher it installed.
    const std::string upToDate = "launcher-update: up to date (have " + versionB;
    EXPECT_TRUE(waitFor(kPatience, [&] { return logText().find(upToDate) != std::string::npos; }))
        << "the started launcher is version B";
    EXPECT_NE(regQuery(kUninstallKey).find(versionB), std::string::npos);
    ASSERT_TRUE(waitForWindow());
    parkPointer();
    ASSERT_TRUE(waitForPixel(testsupport::screen::kButtonX, testsupport::screen::kButtonY,
                             testsupport::screen::kTeal, 4));
    ASSERT_TRUE(clickUntil(testsupport::screen::kCloseX, testsupport::screen::kTitleButtonY, [&] {
        return !x_->findWindow(kTitle);
    })) << "closed, launcher B ends";

    // The uninstaller leaves nothing of what was installed.
    uninstall();
    EXPECT_EQ(regQuery(kUninstallKey), "");
    EXPECT_FALSE(hasStartMenuShortcut());
}

}  // namespace
