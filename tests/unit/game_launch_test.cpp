#include "core/game_launch.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "tests/support/app_env.h"
#include "tests/support/ascii_case.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// Client executables named for this process: the lookup of a running client sees every process,
// and tests running side by side must not see each other's game.
std::string named(const std::string& base) {
    return base + "_" + std::to_string(getpid());
}

core::LauncherConfig twoVariants() {
    core::LauncherConfig config;
    config.updaterUrl = "https://updates.test";
    config.clients["Linux"] = {{"64-bit", named("ZARQBrevane_X11")},
                               {"Vulkan", named("ZARQBrevane_VK")}};
    config.clients["Windows"] = {{"64-bit OpenGL", "ZARQBrevane_GL.exe"}};
    return config;
}

class GameLaunchTest : public AppEnvTest {
  protected:
    // A copy of sleep running under name.
    void runAs(const std::string& name) {
        const std::string exe = bin_.file(name);
        fs::copy_file("/bin/sleep", exe);
        fs::permissions(exe, fs::perms::owner_all);
        ASSERT_TRUE(process_.start({exe, "60"}));
    }

    core::LauncherConfig config_ = twoVariants();
    core::UserSettings settings_;
    TempDir bin_;
    ChildProcess process_;
};

TEST_F(GameLaunchTest, SelectedVariantOrTheFirstOne) {
    const std::string x11 = core::joinPath(core::clientDir(), named("ZARQBrevane_X11"));
    settings_.setSelectedClient("Vulkan");
    EXPECT_EQ(core::clientExePath(config_, settings_),
              core::joinPath(core::clientDir(), named("ZARQBrevane_VK")));
    settings_.setSelectedClient("gone since the last version");
    EXPECT_EQ(core::clientExePath(config_, settings_), x11);
    EXPECT_FALSE(core::clientExeExists(config_, settings_));
    writeFile(x11, "x");
    EXPECT_TRUE(core::clientExeExists(config_, settings_));

    config_.clients.erase("Linux");
    EXPECT_EQ(core::clientExePath(config_, settings_), "");
    EXPECT_FALSE(core::clientExeExists(config_, settings_));
    LogTail log;
    const core::LaunchResult r = core::launchGame(config_, settings_);
    EXPECT_FALSE(r.launched);
    EXPECT_FALSE(r.closeAfter);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(GameLaunchTest, GameStartsInTheClientFolderWithTheLauncherArgument) {
    const std::string exe = core::joinPath(core::clientDir(), named("ZARQBrevane_X11"));
    writeFile(exe, reportingGame());
    fs::permissions(exe, fs::perms::owner_all);
    ASSERT_NE(core::clientDir().find(' '), std::string::npos);  // a path with blanks

    settings_.setCloseOnLaunch(false);
    const core::LaunchResult r = core::launchGame(config_, settings_);
    EXPECT_TRUE(r.launched);
    EXPECT_FALSE(r.closeAfter);
    ASSERT_TRUE(waitFor(10000, [] { return fs::exists(launchReportPath()); }));
    EXPECT_EQ(launchReport(),
              (std::vector<std::string>{fs::canonical(core::clientDir()).string(), "--launcher"}));
    settings_.setCloseOnLaunch(true);
    EXPECT_TRUE(core::launchGame(config_, settings_).closeAfter);
}

TEST_F(GameLaunchTest, ProgramThatCannotStartIsLogged) {
    const std::string exe = core::joinPath(core::clientDir(), named("ZARQBrevane_X11"));
    writeFile(exe, "not a program");
    fs::permissions(exe, fs::perms::owner_all);
    LogTail log;
    const core::LaunchResult r = core::launchGame(config_, settings_);
    EXPECT_FALSE(r.launched);
    EXPECT_FALSE(r.closeAfter);
    EXPECT_EQ(log.count("WARN] spawnDetached failed: " + exe + " (err="), 1u);
    EXPECT_EQ(log.count("WARN] game spawn failed: " + exe), 1u);
}

TEST_F(GameLaunchTest, ClientRunningUnderAnotherLetterCase) {
    EXPECT_FALSE(core::isClientRunning(config_));
    runAs(asciiUpper(named("ZARQBrevane_X11")));
    EXPECT_TRUE(waitFor(10000, [&] { return core::isClientRunning(config_); }));
    process_.stop();
    EXPECT_TRUE(waitFor(10000, [&] { return !core::isClientRunning(config_); }));
}

TEST_F(GameLaunchTest, AnyConfiguredVariantCounts) {
    settings_.setSelectedClient("64-bit");
    runAs(asciiLower(named("ZARQBrevane_VK")));
    EXPECT_TRUE(waitFor(10000, [&] { return core::isClientRunning(config_); }));
    // Variants of other systems are not looked for.
    config_.clients["Linux"].erase("Vulkan");
    config_.clients["Windows"]["Vulkan"] = named("ZARQBrevane_VK");
    EXPECT_FALSE(core::isClientRunning(config_));
}

}  // namespace
