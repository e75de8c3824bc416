/*
 * Checks the desktop entry that starts the launcher at login: its text, the quoting of the
 * executable path, where the file goes, and how enabling and disabling behave when they fail. The
 * pure text tests need no fixture. The others run in AutostartTest, which points XDG_CONFIG_HOME
 * at a temporary folder so that entries are written there. The last test hands a written entry to
 * gio to prove that a real reader gets the same path back.
 */
#include "platform/linux/autostart.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "tests/support/app_env.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::writeFile;

class AutostartTest : public testsupport::AppEnvTest {
  protected:
    std::string entryPath() const { return config_.file("autostart/brevane-launcher.desktop"); }

    // Has to come before env_, whose initialiser takes its path.
    TempDir config_;
    ScopedEnv env_{"XDG_CONFIG_HOME", config_.path()};
};

// Returns the Exec line without its newlines, or an empty string if there is none. Searching for
// "\nExec=" matches the key only at the start of a line: in "[Desktop Entry]\nExec=a\n" start is
// 15 and end 22, so 6 characters from 16 give "Exec=a".
std::string execLine(const std::string& entry) {
    auto start = entry.find("\nExec=");
    if (start == std::string::npos) return {};
    auto end = entry.find('\n', start + 1);
    return entry.substr(start + 1, end - start - 1);
}

TEST(AutostartEntry, IsADesktopEntryStartingTheLauncherWithAutostart) {
    EXPECT_EQ(platform::autostartEntry("/opt/brevane/brevane-launcher"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Brevane Launcher\n"
              "Exec=\"/opt/brevane/brevane-launcher\" --autostart\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
}

// Two levels of escaping apply in order: one backslash in the path becomes two for the quotes and
// then four for the string value. A newline is escaped only at the second level, as \n, which also
// keeps the entry's Exec value on one line.
TEST(AutostartEntry, QuotesTheExecutablePathForTheExecKey) {
    struct Case {
        std::string exe;
        std::string exec;
    };
    // Inside quotes '"', '`', '$' and '\' take a backslash, which the string value doubles
    // again; '%' would start a field code.
    const Case cases[] = {
        {"/home/ana/My Games/brevane launcher",
         R"(Exec="/home/ana/My Games/brevane launcher" --autostart)"},
        {R"(/g/say "hi"/l)", R"(Exec="/g/say \\"hi\\"/l" --autostart)"},
        {"/g/$HOME/l", R"(Exec="/g/\\$HOME/l" --autostart)"},
        {"/g/`id`/l", R"(Exec="/g/\\`id\\`/l" --autostart)"},
        {R"(/g/back\slash/l)", R"(Exec="/g/back\\\\slash/l" --autostart)"},
        {"/g/100%/l", R"(Exec="/g/100%%/l" --autostart)"},
        {"/g/it's/l", R"(Exec="/g/it's/l" --autostart)"},
        {"/g/new\nline/l", R"(Exec="/g/new\nline/l" --autostart)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(execLine(platform::autostartEntry(c.exe)), c.exec) << c.exe;
    }
}

TEST_F(AutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
    // With an empty path enabling fails, so nothing below would mean anything.
    ASSERT_FALSE(core::exePath().empty());
    EXPECT_FALSE(platform::isLaunchAtLoginEnabled());
    EXPECT_EQ(platform::autostartEntryPath(), entryPath());

    ASSERT_TRUE(platform::setLaunchAtLogin(true));
    EXPECT_TRUE(platform::isLaunchAtLoginEnabled());
    EXPECT_EQ(readFile(entryPath()), platform::autostartEntry(core::exePath()));

    // Enabling again rewrites whatever is there.
    writeFile(entryPath(), "[Desktop Entry]\nExec=/old/place --autostart\n");
    ASSERT_TRUE(platform::setLaunchAtLogin(true));
    EXPECT_EQ(readFile(entryPath()), platform::autostartEntry(core::exePath()));
    // No temporary file may stay beside the entry after a rewrite.
    EXPECT_FALSE(fs::exists(entryPath() + ".tmp"));

    ASSERT_TRUE(platform::setLaunchAtLogin(false));
    EXPECT_FALSE(platform::isLaunchAtLoginEnabled());
    EXPECT_FALSE(fs::exists(entryPath()));
}

TEST_F(AutostartTest, DisablingWhenOffSucceedsWithoutALogLine) {
    testsupport::LogTail log;
    EXPECT_TRUE(platform::setLaunchAtLogin(false));
    EXPECT_TRUE(platform::setLaunchAtLogin(false));
    EXPECT_TRUE(log.lines().empty());
}

// The state is read from the file's existence, not from its content.
TEST_F(AutostartTest, AnyEntryFileCountsAsEnabled) {
    writeFile(entryPath(), "not even a desktop entry");
    EXPECT_TRUE(platform::isLaunchAtLoginEnabled());
}

TEST_F(AutostartTest, EnablingWithoutAnExecutablePathFails) {
    // The path is passed in here, which makes the empty case reachable. Disabling needs no path
    // and still succeeds.
    EXPECT_FALSE(platform::detail::setLaunchAtLoginFor("", true));
    EXPECT_FALSE(fs::exists(entryPath()));
    EXPECT_TRUE(platform::detail::setLaunchAtLoginFor("", false));
}

TEST_F(AutostartTest, WriteOrDeleteFailureIsLoggedAndReported) {
    // "autostart" as a file: the entry cannot be written.
    writeFile(config_.file("autostart"), "");
    {
        testsupport::LogTail log;
        EXPECT_FALSE(platform::setLaunchAtLogin(true));
        ASSERT_EQ(log.count("[WARN] setLaunchAtLogin failed (err="), 1u);
        // The logged code has to be the real cause, not an errno already reset to 0.
        EXPECT_EQ(log.count("(err=0)"), 0u);
    }
    // A folder with content in the entry's place: it cannot be deleted.
    fs::remove(config_.file("autostart"));
    writeFile(entryPath() + "/keep", "x");
    {
        testsupport::LogTail log;
        EXPECT_FALSE(platform::setLaunchAtLogin(false));
        // 21 is EISDIR, which Linux reports when unlink meets a folder. Removing it as a folder
        // would give ENOTEMPTY (39) instead.
        EXPECT_EQ(log.count("[WARN] setLaunchAtLogin failed (err=21)"), 1u);
    }
}

TEST_F(AutostartTest, ConfigFolderFallsBackToHome) {
    TempDir home;
    ScopedEnv homeEnv("HOME", home.path());
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/config")}) {
        // Unset, empty and relative values all count as no setting; each one hides the fixture's
        // value for one round.
        ScopedEnv config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(platform::autostartEntryPath(),
                  home.path() + "/.config/autostart/brevane-launcher.desktop");
    }
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv noHome("HOME", std::nullopt);
    // With neither variable usable the path is empty, and both calls must answer false.
    EXPECT_EQ(platform::autostartEntryPath(), "");
    EXPECT_FALSE(platform::setLaunchAtLogin(true));
    EXPECT_FALSE(platform::isLaunchAtLoginEnabled());
}

// The desktop's own reader (GLib, as gnome-session and others use it) starts what we wrote.
TEST_F(AutostartTest, GlibLaunchesTheEntryWithAnAwkwardPath) {
    TempDir dir;
    const std::string folder = dir.file(R"(my "games" $HOME `x` back\slash it's)");
    const std::string exe = folder + "/brevane launcher";
    const std::string out = dir.file("report");
    // The script reports its own path and arguments, one per line. It writes to a .tmp name and
    // renames it, so once "report" exists its content is complete.
    writeFile(exe, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" + out + ".tmp\" && mv \"" + out +
                       ".tmp\" \"" + out + "\"\n");
    fs::permissions(exe, fs::perms::owner_all);
    ASSERT_TRUE(platform::detail::setLaunchAtLoginFor(exe, true));

    testsupport::ChildProcess gio;
    ASSERT_TRUE(gio.start({"/usr/bin/gio", "launch", entryPath()}));
    EXPECT_EQ(gio.wait(10000), 0);
    // The launched script runs apart from gio, so gio's exit does not mean the report is there
    // yet.
    ASSERT_TRUE(testsupport::waitFor(10000, [&] { return fs::exists(out); }));
    EXPECT_EQ(readFile(out), exe + "\n--autostart\n");
}

}  // namespace
