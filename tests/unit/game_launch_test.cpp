/*
 * Covers choosing the client program from the configuration and settings, starting it, and
 * recognising a running client. The fixture supplies a configuration with two variants for this
 * system and one for another, and each test changes its own copy. Programs are real processes that
 * start and end on their own time, so the tests poll for a state instead of expecting it at once.
 */
#include "core/game_launch.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "platform/os.h"
#include "tests/support/app_env.h"
#include "tests/support/ascii_case.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/running_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

#ifdef _WIN32
// A key other than this system's, for entries that the lookups must ignore.
constexpr const char* kOtherOs = "Linux";
#else
constexpr const char* kOtherOs = "Windows";
#endif

core::LauncherConfig twoVariants() {
    core::LauncherConfig config;
    config.updaterUrl = "https://updates.test";
    config.clients[platform::osConfigKey] = {{"64-bit", programName("ZARQBrevane_64")},
                                             {"Vulkan", programName("ZARQBrevane_VK")}};
    config.clients[kOtherOs] = {{"64-bit", "ZARQBrevane_Other"}};
    return config;
}

class GameLaunchTest : public AppEnvTest {
  protected:
    core::LauncherConfig config_ = twoVariants();
    core::UserSettings settings_;
};

TEST_F(GameLaunchTest, SelectedVariantOrTheFirstOne) {
    const std::string first = core::joinPath(core::clientDir(), programName("ZARQBrevane_64"));
    settings_.setSelectedClient("Vulkan");
    EXPECT_EQ(core::clientExePath(config_, settings_),
              core::joinPath(core::clientDir(), programName("ZARQBrevane_VK")));
    // A selection that the configuration no longer holds falls back to the first variant instead
    // of failing.
    settings_.setSelectedClient("gone since the last version");
    EXPECT_EQ(core::clientExePath(config_, settings_), first);
    // The path is worked out without looking at the disk, so it can name a file that does not
    // exist yet.
    EXPECT_FALSE(core::clientExeExists(config_, settings_));
    writeFile(first, "x");
    EXPECT_TRUE(core::clientExeExists(config_, settings_));

    // With no variant for this system the path is empty, and a launch returns both flags false
    // without logging, unlike a start that fails.
    config_.clients.erase(platform::osConfigKey);
    EXPECT_EQ(core::clientExePath(config_, settings_), "");
    EXPECT_FALSE(core::clientExeExists(config_, settings_));
    LogTail log;
    const core::LaunchResult r = core::launchGame(config_, settings_);
    EXPECT_FALSE(r.launched);
    EXPECT_FALSE(r.closeAfter);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(GameLaunchTest, GameStartsInTheClientFolderWithTheLauncherArgument) {
    const std::string exe = core::joinPath(core::clientDir(), programName("ZARQBrevane_64"));
    writeFile(exe, reportingGame());
    // Outside Windows a freshly written file lacks the execute permission, and the start would
    // fail without it.
    fs::permissions(exe, fs::perms::owner_all);
    ASSERT_NE(core::clientDir().find(' '), std::string::npos);  // a path with blanks

    settings_.setCloseOnLaunch(false);
    const core::LaunchResult r = core::launchGame(config_, settings_);
    EXPECT_TRUE(r.launched);
    EXPECT_FALSE(r.closeAfter);
    // launchGame does not wait for the game, so the report turns up some time after it returns.
    ASSERT_TRUE(waitFor(60000, [] { return fs::exists(fs::u8path(launchReportPath())); }));
    // The working folder is compared in canonical form, because the path to it may lead through
    // links.
    EXPECT_EQ(launchReport(),
              (std::vector<std::string>{fs::canonical(core::clientDir()).string(), "--launcher"}));
    settings_.setCloseOnLaunch(true);
    EXPECT_TRUE(core::launchGame(config_, settings_).closeAfter);
    // Gone before the next test looks for running clients.
    EXPECT_TRUE(waitFor(60000, [&] { return !core::isClientRunning(config_); }));
}

TEST_F(GameLaunchTest, ProgramThatCannotStartIsLogged) {
    const std::string exe = core::joinPath(core::clientDir(), programName("ZARQBrevane_64"));
    // The file exists and may be executed, so the failure comes from starting it and not from a
    // missing file.
    writeFile(exe, "not a program");
    fs::permissions(exe, fs::perms::owner_all);
    LogTail log;
    const core::LaunchResult r = core::launchGame(config_, settings_);
    EXPECT_FALSE(r.launched);
    EXPECT_FALSE(r.closeAfter);
    // The text stops at "(err=" because the code after it depends on the system. The start and the
    // launch log one line each.
    EXPECT_EQ(log.count("WARN] spawnDetached failed: " + exe + " (err="), 1u);
    EXPECT_EQ(log.count("WARN] game spawn failed: " + exe), 1u);
}

TEST_F(GameLaunchTest, ClientRunningUnderAnotherLetterCase) {
    EXPECT_FALSE(core::isClientRunning(config_));
    // The configuration has the name in mixed case and the process runs in upper case, so the
    // comparison has to ignore case.
    RunningProgram game(asciiUpper(programName("ZARQBrevane_64")));
    ASSERT_TRUE(game.started());
    EXPECT_TRUE(waitFor(60000, [&] { return core::isClientRunning(config_); }));
    game.stop();
    EXPECT_TRUE(waitFor(60000, [&] { return !core::isClientRunning(config_); }));
}

TEST_F(GameLaunchTest, AnyConfiguredVariantCounts) {
    // The selected variant is not the one running: the check looks at the variants configured for
    // this system, whichever is selected.
    settings_.setSelectedClient("64-bit");
    RunningProgram game(asciiLower(programName("ZARQBrevane_VK")));
    ASSERT_TRUE(game.started());
    EXPECT_TRUE(waitFor(60000, [&] { return core::isClientRunning(config_); }));
    // Variants of other systems are not looked for.
    config_.clients[platform::osConfigKey].erase("Vulkan");
    config_.clients[kOtherOs]["Vulkan"] = programName("ZARQBrevane_VK");
    // The game is still running, so only the moved configuration entry can make this false.
    EXPECT_FALSE(core::isClientRunning(config_));
}

}  // namespace
