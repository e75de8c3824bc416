/*
 * Checks starting detached programs, handing a path to the desktop's opener and finding running
 * programs by file name. In the spawn tests the child is a shell script that writes down what it
 * sees and renames the finished report into place, and the test waits for that name before
 * reading. The search runs against the real /proc with renamed copies of sleep, then against a
 * made-up tree for entries that real children cannot easily provide.
 */
#include "platform/linux/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/shell.h"
#include "tests/support/app_env.h"
#include "tests/support/ascii_case.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::waitFor;
using testsupport::writeFile;

// The first line lets the kernel run the text as a program. Permissions are replaced as a whole:
// all for the owner, read for the others.
void writeScript(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A final newline adds no entry, while an empty line in the middle does: "a\n\nb\n" gives three.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Waits until a script has written its report (renamed into place once complete).
std::vector<std::string> report(const std::string& path) {
    // A timeout is only recorded here, so callers check the number of lines before they index into
    // them.
    EXPECT_TRUE(waitFor(10000, [&] { return fs::exists(path); })) << path;
    return lines(readFile(path));
}

class SpawnDetachedTest : public testsupport::AppEnvTest {
  protected:
    TempDir dir_;
};

TEST_F(SpawnDetachedTest, ChildGetsWorkingFolderArgumentsAndAClearStart) {
    // Ignored signals survive exec; the game must not inherit the launcher's SIGPIPE setting.
    struct sigaction ignore {};
    // Set in the test process itself, which plays the launcher, so that the child would inherit it
    // if nothing reset it.
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    sigaction(SIGPIPE, &ignore, &old);

    // A descriptor without close-on-exec, like one a library might leave open.
    const std::string marker = dir_.file("leak-marker");
    writeFile(marker, "");
    const int leaky = open(marker.c_str(), O_RDONLY);
    ASSERT_GE(leaky, 0);

    const std::string folder = dir_.file("client folder");
    const std::string exe = folder + "/the client.sh";
    const std::string out = dir_.file("report");
    // The report path is shifted away, leaving six arguments to count. Descriptor 1 is read before
    // the braces, because inside them it points to the report. sed cuts the stat line up to the
    // name's closing bracket, so that spaces in the name cannot shift the fields; the fourth one
    // left (state, parent, group, session) is the session.
    writeScript(exe,
                "out=\"$1\"; shift\n"
                "o1=$(readlink /proc/$$/fd/1)\n"
                "leaks=$(ls -l /proc/$$/fd | grep -c leak-marker)\n"
                "{\n"
                "  pwd\n"
                "  echo \"$#\"\n"
                "  for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
                "  readlink /proc/$$/fd/0; echo \"$o1\"; readlink /proc/$$/fd/2\n"
                "  echo \"$leaks\"\n"
                "  sed 's/.*) //' /proc/$$/stat | cut -d' ' -f4\n"
                "  echo $$\n"
                "  grep SigIgn /proc/$$/status | cut -f2\n"
                "} > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    // Spaces, quotes, an empty string, a dollar sign and a backslash would be split, dropped or
    // expanded if the arguments passed through a shell.
    const std::vector<std::string> args = {out, "--launcher", "two words",  "quo\"te",
                                           "",  "$HOME",      "back\\slash"};
    // The result is kept rather than asserted at once, so that the signal setting and the
    // descriptor are put back before a failure can leave the test.
    const bool spawned = platform::spawnDetached(exe, folder, args);
    sigaction(SIGPIPE, &old, nullptr);
    close(leaky);
    ASSERT_TRUE(spawned);

    const std::vector<std::string> got = report(out);
    // Folder, count, six arguments, three descriptors, leak count, session, process id and signal
    // mask make 15 lines.
    ASSERT_EQ(got.size(), 15u) << readFile(out);
    EXPECT_EQ(got[0], folder);
    EXPECT_EQ(got[1], "6");
    EXPECT_EQ(got[2], "[--launcher]");
    EXPECT_EQ(got[3], "[two words]");
    EXPECT_EQ(got[4], "[quo\"te]");
    EXPECT_EQ(got[5], "[]");
    EXPECT_EQ(got[6], "[$HOME]");
    EXPECT_EQ(got[7], "[back\\slash]");
    EXPECT_EQ(got[8], "/dev/null");
    EXPECT_EQ(got[9], "/dev/null");
    EXPECT_EQ(got[10], "/dev/null");
    EXPECT_EQ(got[11], "0") << "the launcher's descriptors leaked into the child";
    // A session has the process id of its leader, so equal numbers mean the child started one.
    EXPECT_EQ(got[12], got[13]) << "the child leads a session of its own";
    // The mask is hexadecimal with bit n - 1 for signal n. SIGPIPE is 13 on Linux, so bit 12
    // (0x1000) must be clear.
    const unsigned long long ignored = std::stoull(got[14], nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << got[14];
}

TEST_F(SpawnDetachedTest, EmptyWorkingFolderKeepsTheLaunchersOwn) {
    const std::string exe = dir_.file("pwd.sh");
    const std::string out = dir_.file("report");
    writeScript(exe, "pwd > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
    // The script lies in dir_, so a child moved to its program's folder would report a different
    // path.
    ASSERT_TRUE(platform::spawnDetached(exe, "", {out}));
    const std::vector<std::string> got = report(out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], fs::current_path().string());
}

TEST_F(SpawnDetachedTest, ExitedChildIsReapedNotLeftAZombie) {
    const std::string exe = dir_.file("quick.sh");
    const std::string out = dir_.file("pid");
    writeScript(exe, "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
    ASSERT_TRUE(platform::spawnDetached(exe, dir_.path(), {out}));
    const std::vector<std::string> got = report(out);
    ASSERT_EQ(got.size(), 1u);
    // The report appears before the script exits, so the entry may still be there at first; hence
    // the wait below.
    const std::string proc = "/proc/" + got[0];
    // The launcher is the parent: without reaping, the entry stays as a zombie for good.
    EXPECT_TRUE(waitFor(10000, [&] { return !fs::exists(proc); }))
        << "still there: " << readFile(proc + "/stat");
}

TEST_F(SpawnDetachedTest, FailureIsLoggedWithTheErrorCode) {
    writeFile(dir_.file("not-executable"), "#!/bin/sh\n");
    writeScript(dir_.file("ok.sh"), "exit 0\n");
    struct Case {
        std::string exe;
        std::string workDir;
        int err;
    };
    // The script in the last case can run, so its ENOENT comes from the working folder. The log
    // line still names the program.
    const Case cases[] = {
        {dir_.file("missing"), "", ENOENT},
        {dir_.file("not-executable"), "", EACCES},
        {dir_.file("ok.sh"), dir_.file("no such folder"), ENOENT},
    };
    for (const Case& c : cases) {
        testsupport::LogTail log;
        EXPECT_FALSE(platform::spawnDetached(c.exe, c.workDir, {"--launcher"})) << c.exe;
        const std::string expected =
            "[WARN] spawnDetached failed: " + c.exe + " (err=" + std::to_string(c.err) + ")";
        EXPECT_EQ(log.count(expected), 1u) << c.exe;
    }
}

TEST_F(SpawnDetachedTest, OpenWithShellPassesThePathAsOneArgumentToXdgOpen) {
    const std::string bin = dir_.file("bin");
    const std::string out = dir_.file("report");
    writeScript(bin + "/xdg-open", "{ echo \"$#\"; printf '%s\\n' \"$1\"; } > \"" + out +
                                       ".tmp\" && mv \"" + out + ".tmp\" \"" + out + "\"\n");
    const char* path = std::getenv("PATH");
    testsupport::ScopedEnv env("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
    const std::string target = "/home/player/Brevane Games/it's \"here\" $x";
    platform::openWithShell(target);
    const std::vector<std::string> got = report(out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "1");
    EXPECT_EQ(got[1], target);
}

using testsupport::asciiLower;
using testsupport::asciiUpper;

// Even positions become upper case and odd ones lower: "zarq" gives "ZaRq". The cast matters
// because toupper and tolower are undefined for negative char values.
std::string alternating(std::string s) {
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        s[i] = static_cast<char>(i % 2 ? std::tolower(c) : std::toupper(c));
    }
    return s;
}

// Copies of sleep under client-like names, running while the test looks for them. The names carry
// this process's id, as tests run side by side.
class IsProcessRunningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Linux keeps at most 15 characters of a name in comm. One name fits whole and the other
        // is cut, so both situations are covered.
        ASSERT_LE(short_.size(), 15u);
        ASSERT_GT(long_.size(), 15u);
        for (const std::string& name : {short_, long_}) {
            // A copy is needed, as the executable link of a process started through a symlink
            // would name sleep itself.
            fs::copy_file("/bin/sleep", dir_.file(name));
            fs::permissions(dir_.file(name), fs::perms::owner_all);
        }
        ASSERT_TRUE(shortProcess_.start({dir_.file(short_), "60"}));
        ASSERT_TRUE(longProcess_.start({dir_.file(long_), "60"}));
        // Running once the executable link names the copy rather than the test binary.
        for (const ChildProcess* p : {&shortProcess_, &longProcess_}) {
            const std::string exe = "/proc/" + std::to_string(p->pid()) + "/exe";
            ASSERT_TRUE(waitFor(5000, [&] {
                // On an error read_symlink returns an empty path, which does not match dir_, so
                // the wait simply goes on.
                std::error_code ec;
                return fs::read_symlink(exe, ec).parent_path() == dir_.path();
            }));
        }
    }

    // At most five digits, which keeps short_ within 4 + 5 + 4 = 13 characters.
    const std::string tag_ = std::to_string(getpid() % 100000);
    const std::string short_ = "ZARQ" + tag_ + "_X11";
    const std::string long_ = "ZARQBrevane_" + tag_ + "_LongClientName_X11";
    // Declared before the processes, so it is destroyed after them.
    TempDir dir_;
    ChildProcess shortProcess_;
    ChildProcess longProcess_;
};

TEST_F(IsProcessRunningTest, MatchesWholeFileNamesInAnyLetterCase) {
    struct Case {
        std::vector<std::string> names;
        bool running;
    };
    // One matching name in the list is enough, whatever its letter case. It has to be the whole
    // file name: a prefix, an added suffix or a full path does not match, and an empty name or
    // list matches nothing.
    const Case cases[] = {
        {{short_}, true},
        {{asciiLower(short_)}, true},
        {{asciiUpper(short_)}, true},
        {{"", "not-a-client", alternating(short_)}, true},
        {{asciiLower(long_)}, true},
        {{asciiUpper(long_)}, true},
        // The long one's comm holds its first 15 characters: a truncated name is no match.
        {{long_.substr(0, 15)}, false},
        {{long_.substr(0, long_.size() - 1)}, false},
        {{short_.substr(0, short_.size() - 1)}, false},
        {{short_ + ".exe"}, false},
        {{short_ + " "}, false},
        {{dir_.file(short_)}, false},
        {{}, false},
        {{""}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::isProcessRunning(c.names), c.running)
            << ::testing::PrintToString(c.names);
    }
}

TEST_F(IsProcessRunningTest, StillFoundAfterTheFileWasDeletedOrReplaced) {
    fs::remove(dir_.file(short_));
    // Renaming over the file unlinks the one being run. Linux then adds " (deleted)" to the
    // executable link, as it does after a plain removal, and the search has to look past that.
    writeFile(dir_.file(long_) + ".new", "a newer client");
    fs::rename(dir_.file(long_) + ".new", dir_.file(long_));
    EXPECT_TRUE(platform::isProcessRunning({asciiLower(short_)}));
    EXPECT_TRUE(platform::isProcessRunning({asciiLower(long_)}));
}

TEST_F(IsProcessRunningTest, NotFoundOnceEnded) {
    shortProcess_.stop();
    longProcess_.stop();
    EXPECT_FALSE(platform::isProcessRunning({short_, long_}));
}

// Entries the test process cannot build in the real /proc: processes whose executable link is
// unreadable (other users', zombies) and a link to a deleted file.
class FakeProcTest : public ::testing::Test {
  protected:
    // Without exeLink no link is made, which stands for one that cannot be read. The link's target
    // need not exist. cmdline holds its arguments separated by null characters, as in /proc.
    void addProcess(const std::string& pid, const std::string& comm, const std::string& state,
                    const std::string& cmdline, const std::string& exeLink = "") {
        const std::string d = dir_.file(pid);
        writeFile(d + "/stat",
                  pid + " (" + comm + ") " + state + " 1 " + pid + " " + pid + " 0 -1 4194304\n");
        writeFile(d + "/comm", comm + "\n");
        writeFile(d + "/cmdline", cmdline);
        if (!exeLink.empty()) fs::create_symlink(exeLink, d + "/exe");
    }
    bool running(const std::string& name) {
        return platform::detail::isProcessRunningIn(dir_.path(), {name});
    }
    TempDir dir_;
};

TEST_F(FakeProcTest, FallsBackToCommAndCommandLine) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded null characters; a plain literal would end at the first. The
    // comm is exactly the first 15 characters of the long name.
    addProcess("100", "ZARQBrevane_Lon", "S",
               "/opt/games/ZARQBrevane_LongClientName_X11\0--launcher\0"s);
    // State Z alone rules this one out, as its comm would match.
    addProcess("101", "Zombie_Client", "Z", "");
    // A comm of 15 characters may have been cut, so with no command line a longer name that begins
    // with it also matches.
    addProcess("102", "OtherLongName_X", "S", "");
    addProcess("103", "renamed", "S", "x\0"s, "/games/Deleted_Client (deleted)");
    addProcess("104", "kworker/0:1", "I", "");
    // Both the first argument's file name and the uncut comm count, so this entry is found as
    // "wrapper" and as "ShortClient".
    addProcess("105", "ShortClient", "S", "/usr/bin/wrapper\0ShortClient\0"s);
    // Has everything a match needs except a numeric folder name.
    addProcess("self", "SelfOnly", "S", "SelfOnly\0"s, "/x/SelfOnly");

    struct Case {
        std::string name;
        bool running;
    };
    const Case cases[] = {
        {"zarqbrevane_longclientname_x11", true},  // argv[0] beats the truncated comm
        {"ZARQBrevane_LongClientName_X12", false},
        {"zombie_client", false},                 // exited, waiting to be reaped
        {"otherlongname_xyz_beyond_comm", true},  // nothing but comm to go by
        {"OTHERLONGNAME_X", true},
        {"deleted_client", true},
        {"renamed", false},  // the executable link wins over comm
        {"shortclient", true},
        {"wrapper", true},
        {"selfonly", false},  // not a process directory
    };
    for (const Case& c : cases)
        EXPECT_EQ(running(c.name), c.running) << c.name;
}

TEST_F(FakeProcTest, UnreadableProcMeansNotRunning) {
    // A folder that cannot be listed gives false, not an exception.
    EXPECT_FALSE(platform::detail::isProcessRunningIn(dir_.file("absent"), {"sleep"}));
}

}  // namespace
