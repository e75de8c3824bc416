/*
 * Checks how the base folder is chosen from environment variables and how the client's and
 * launcher's paths are laid out below it. The fixture saves and clears three variables before a
 * test and puts them back afterwards, so results do not depend on the user's environment. The path
 * functions have to read the environment on each call, because one test changes it between calls.
 */
#include "base/paths.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace {

class PathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : {"APPDATA", "XDG_DATA_HOME", "HOME"}) {
            // The value is copied before the variable is cleared, as getenv's pointer may not
            // outlive that. A variable that was not set gets no entry.
            if (const char* old = std::getenv(v)) saved_.emplace_back(v, old);
            testsupport::setEnv(v, std::nullopt);
        }
    }
    void TearDown() override {
        // Clearing comes first: a variable set by the test but absent before has no entry in
        // saved_ to overwrite it.
        for (const char* v : {"APPDATA", "XDG_DATA_HOME", "HOME"})
            testsupport::setEnv(v, std::nullopt);
        for (const auto& [k, v] : saved_)
            testsupport::setEnv(k.c_str(), v);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

#ifndef _WIN32  // HOME and XDG_DATA_HOME, and /proc, are Linux's
// Variables are added from weakest to strongest and none is removed, so each step shows the new
// one winning over those already set.
TEST_F(PathsTest, RootPrecedence) {
    EXPECT_EQ(core::appDataDir(), core::exeDir()) << "nothing set: beside the executable";
    setenv("HOME", "/home/p", 1);
    EXPECT_EQ(core::appDataDir(), "/home/p/.local/share");
    setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(core::appDataDir(), "/xdg");
    setenv("APPDATA", "/appdata", 1);
    EXPECT_EQ(core::appDataDir(), "/appdata");
}

TEST_F(PathsTest, ExecutableIsThisProcess) {
    // Compares file identity rather than spelling, as /proc/self/exe is a link.
    EXPECT_TRUE(std::filesystem::equivalent(core::exePath(), "/proc/self/exe"));
    EXPECT_EQ(std::filesystem::path(core::exePath()).parent_path().string(), core::exeDir());
}
#endif

#ifndef _WIN32  // Windows joins these with backslashes
TEST_F(PathsTest, Layout) {
    testsupport::setEnv("APPDATA", "/r");
    EXPECT_EQ(core::clientDir(), "/r/Brevane Games/ZARQ Brevane");
    EXPECT_EQ(core::stagingDir(), "/r/Brevane Games/ZARQ Brevane/.staging/files");
    EXPECT_EQ(core::dataZipPath(), "/r/Brevane Games/ZARQ Brevane/data.zip");
    EXPECT_EQ(core::clientConfigPath(), "/r/Brevane Games/ZARQ Brevane/config.otml");
    EXPECT_EQ(core::launcherDataDir(), "/r/Brevane Games/Brevane Launcher");
    EXPECT_EQ(core::assetsDir(), "/r/Brevane Games/Brevane Launcher/assets");
    EXPECT_EQ(core::updateDir(), "/r/Brevane Games/Brevane Launcher/update");
    EXPECT_EQ(core::logPath(), "/r/Brevane Games/Brevane Launcher/launcher.log");
    EXPECT_EQ(core::clientLockPath(), "/r/Brevane Games/Brevane Launcher/client.lock");
    EXPECT_EQ(core::newsCachePath(), "/r/Brevane Games/Brevane Launcher/news.json");
    EXPECT_EQ(core::settingsPath(), "/r/Brevane Games/Brevane Launcher/launcher.json");
    // Lies beside the executable, so APPDATA does not move it.
    EXPECT_EQ(core::configOverridePath(), core::exeDir() + "/launcher-config.json");
}
#endif

}  // namespace
