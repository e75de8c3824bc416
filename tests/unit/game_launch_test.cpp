#include "core/game_launch.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "platform/os.h"
#include "tests/support/app_env.h"
#include "tests/support/ascii_case.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#ifdef _WIN32
#include "platform/process.h"
#else
#include "tests/support/child_process.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

#ifdef _WIN32
constexpr const char* kOtherOs = "Linux";
constexpr const char* kExeSuffix = ".exe";
#else
constexpr const char* kOtherOs = "Windows";
constexpr const char* kExeSuffix = "";
#endif

// Client executables named for this process: the lookup of a running client sees every process,
// and tests running side by side must not see each other's game.
std::string named(const std::string& base) {
    return base + "_" + std::to_string(getpid()) + kExeSuffix;
}

core::LauncherConfig twoVariants() {
    core::LauncherConfig config;
    config.updaterUrl = "https://updates.test";
    config.clients[platform::osConfigKey] = {{"64-bit", named("ZARQBrevane_64")},
                                             {"Vulkan", named("ZARQBrevane_VK")}};
    config.clients[kOtherOs] = {{"64-bit", "ZARQBrevane_Other"}};
    return config;
}

// A program running under another name until the test ends it: a game in play.
class RunningProgram {
  public:
    explicit RunningProgram(const std::string& name) : name_(name), exe_(dir_.file(name)) {
#ifdef _WIN32
        writeFile(exe_, reportingGame());
        // The test game stays until the file that ends it appears.
        started_ = platform::spawnDetached(exe_, dir_.path(), {"--until", dir_.file("end")});
#else
        fs::copy_file("/bin/sleep", exe_);
        fs::permissions(exe_, fs::perms::owner_all);
        started_ = process_.start({exe_, "60"});
#endif
    }
    ~RunningProgram() {
        stop();
    }
    bool started() const {
        return started_;
    }
    void stop() {
#ifdef _WIN32
        if (!started_ || core::fileExists(dir_.file("end"))) return;
        writeFile(dir_.file("end"), "");
        // Ended before its folder, and the file it waits for, are removed.
        EXPECT_TRUE(waitFor(60000, [&] { return !platform::isProcessRunning({name_}); }));
#else
        process_.stop();
#endif
    }

  private:
    TempDir dir_;
    std::string name_;
    std::string exe_;
    bool started_ = false;
#ifndef _WIN32
    ChildProcess process_;
#endif
};

class GameLaunchTest : public AppEnvTest {
  protected:
    core::LauncherConfig config_ = twoVariants();
    core::UserSettings settings_;
};

TEST_F(GameLaunchTest, SelectedVariantOrTheFirstOne) {
    const std::string first = core::joinPath(core::clientDir(), named("ZARQBrevane_64"));
    settings_.setSelectedClient("Vulkan");
    EXPECT_EQ(core::clientExePath(config_, settings_),
              core::joinPath(core::clientDir(), named("ZARQBrevane_VK")));
    settings_.setSelectedClient("gone since the last version");
    EXPECT_EQ(core::clientExePath(config_, settings_), first);
    EXPECT_FALSE(core::clientExeExists(config_, settings_));
    writeFile(first, "x");
    EXPECT_TRUE(core::clientExeExists(config_, settings_));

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
    const std::string exe = core::joinPath(core::clientDir(), named("ZARQBrevane_64"));
    writeFile(exe, reportingGame());
    fs::permissions(exe, fs::perms::owner_all);
    ASSERT_NE(core::clientDir().find(' '), std::string::npos);  // a path with blanks

    settings_.setCloseOnLaunch(false);
    const core::LaunchResult r = core::launchGame(config_, settings_);
    EXPECT_TRUE(r.launched);
    EXPECT_FALSE(r.closeAfter);
    ASSERT_TRUE(waitFor(60000, [] { return fs::exists(fs::u8path(launchReportPath())); }));
    EXPECT_EQ(launchReport(),
              (std::vector<std::string>{fs::canonical(core::clientDir()).string(), "--launcher"}));
    settings_.setCloseOnLaunch(true);
    EXPECT_TRUE(core::launchGame(config_, settings_).closeAfter);
    // Gone before the next test looks for running clients.
    EXPECT_TRUE(waitFor(60000, [&] { return !core::isClientRunning(config_); }));
}

TEST_F(GameLaunchTest, ProgramThatCannotStartIsLogged) {
    const std::string exe = core::joinPath(core::clientDir(), named("ZARQBrevane_64"));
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
    RunningProgram game(asciiUpper(named("ZARQBrevane_64")));
    ASSERT_TRUE(game.started());
    EXPECT_TRUE(waitFor(60000, [&] { return core::isClientRunning(config_); }));
    game.stop();
    EXPECT_TRUE(waitFor(60000, [&] { return !core::isClientRunning(config_); }));
}

TEST_F(GameLaunchTest, AnyConfiguredVariantCounts) {
    settings_.setSelectedClient("64-bit");
    RunningProgram game(asciiLower(named("ZARQBrevane_VK")));
    ASSERT_TRUE(game.started());
    EXPECT_TRUE(waitFor(60000, [&] { return core::isClientRunning(config_); }));
    // Variants of other systems are not looked for.
    config_.clients[platform::osConfigKey].erase("Vulkan");
    config_.clients[kOtherOs]["Vulkan"] = named("ZARQBrevane_VK");
    EXPECT_FALSE(core::isClientRunning(config_));
}

}  // namespace
