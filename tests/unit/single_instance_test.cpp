/*
 * Checks that one launcher at a time holds the instance lock, that a later start makes the holder
 * show its window, and where the lock and socket files lie. The cases with several processes start
 * a probe through runProbe and read its lines, and that reading is also what puts the processes in
 * order. The environment overrides decide the paths, so they have to be in place before a probe
 * starts or a platform function is called. The last two tests call the platform functions in this
 * process and use plain Unix sockets to play a dead instance or an odd client.
 */
#include "platform/linux/single_instance.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ScopedEnv;
using testsupport::TempDir;

const char* const kProbe = BREVANE_INSTANCE_PROBE;

// Each start of the launcher is a process of its own; a probe stands in for it.
std::optional<std::string> runProbe(ChildProcess& p, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kProbe};
    argv.insert(argv.end(), args.begin(), args.end());
    // An empty optional equals no string, so a probe that cannot be started fails the caller's
    // comparison instead of needing a check of its own.
    if (!p.start(argv)) return std::nullopt;
    return p.readLine(10000);
}

// The lock and socket live in $XDG_RUNTIME_DIR, or in the temporary folder without it.
class SingleInstanceTest : public ::testing::TestWithParam<bool> {
  protected:
    // Both parameter values lead to the same fresh folder, true through XDG_RUNTIME_DIR and false
    // through TMPDIR, so the tests never meet the lock of a launcher in real use.
    SingleInstanceTest()
        : runtime_("XDG_RUNTIME_DIR",
                   GetParam() ? std::optional<std::string>(dir_.path()) : std::nullopt),
          tmp_("TMPDIR", dir_.path()) {}

    // Has to stay the first member: the initialisers of the two overrides read its path, and as
    // members are destroyed in reverse order it also outlives them.
    TempDir dir_;
    ScopedEnv runtime_;
    ScopedEnv tmp_;
};

TEST_P(SingleInstanceTest, SecondStartAsksTheFirstToShowItsWindow) {
    ChildProcess first;
    // Waiting for this line puts the starts in order: the lock is taken before the second probe
    // runs.
    ASSERT_EQ(runProbe(first, {"hold"}), "acquired=1");
    EXPECT_TRUE(fs::exists(platform::detail::instanceLockPath()));

    ChildProcess second;
    EXPECT_EQ(runProbe(second, {"second"}), "acquired=0");
    EXPECT_EQ(second.wait(10000), 0);

    // The request has to travel from the second process to the first, which then ends by itself
    // with code 0.
    EXPECT_EQ(first.readLine(10000), "show");
    EXPECT_EQ(first.wait(10000), 0);

    // Once the first has ended, the next start runs.
    ChildProcess third;
    EXPECT_EQ(runProbe(third, {"second"}), "acquired=1");
    EXPECT_EQ(third.wait(10000), 0);
}

TEST_P(SingleInstanceTest, LockIsNotInheritedByTheStartedGame) {
    const std::string pidFile = dir_.file("game.pid");
    const std::string game = dir_.file("game.sh");
    // $$ is the shell's own pid and exec keeps that pid for sleep, so the number in the file stays
    // that of the running game.
    testsupport::writeFile(game, "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 60\n");
    fs::permissions(game, fs::perms::owner_all);

    ChildProcess launcher;
    ASSERT_EQ(runProbe(launcher, {"spawn", game, pidFile}), "acquired=1 spawned=1");
    EXPECT_EQ(launcher.wait(10000), 0);
    // The redirection creates the file before echo fills it, so existence is not enough. On
    // failure file_size returns the largest value, which is also above 0, hence the check of ec.
    ASSERT_TRUE(testsupport::waitFor(10000, [&] {
        std::error_code ec;
        return fs::file_size(pidFile, ec) > 0 && !ec;
    }));
    const pid_t gamePid = std::stoi(testsupport::readFile(pidFile));
    // A destructor does the killing so that the sleeping game goes on every way out of the test.
    struct KillAtEnd {
        pid_t pid;
        ~KillAtEnd() { kill(pid, SIGKILL); }
    } killAtEnd{gamePid};

    // The game still runs; the launcher does not, so a new launcher may start.
    ChildProcess next;
    EXPECT_EQ(runProbe(next, {"second"}), "acquired=1");
    EXPECT_EQ(next.wait(10000), 0);
}

INSTANTIATE_TEST_SUITE_P(Locations, SingleInstanceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "RuntimeDir" : "TempDir"; });

TEST(SingleInstance, PathsFollowTheRuntimeFolderElseTheTemporaryOneWithTheUid) {
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1234");
        EXPECT_EQ(platform::detail::instanceLockPath(), "/run/user/1234/brevane-launcher.lock");
        EXPECT_EQ(platform::detail::instanceSocketPath(), "/run/user/1234/brevane-launcher.sock");
    }
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv tmp("TMPDIR", "/var/tmp");
    // The temporary folder is shared between users, so the uid keeps their files apart: for uid
    // 1000 the lock is /var/tmp/brevane-launcher-1000.lock.
    const std::string base = "/var/tmp/brevane-launcher-" + std::to_string(getuid());
    EXPECT_EQ(platform::detail::instanceLockPath(), base + ".lock");
    EXPECT_EQ(platform::detail::instanceSocketPath(), base + ".sock");
}

// A lock that cannot be created counts as acquired: running twice is preferred to not running at
// all.
TEST(SingleInstance, RunsAnywayWhenTheLockCannotBeCreated) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/nonexistent/brevane/runtime");
    ChildProcess p;
    EXPECT_EQ(runProbe(p, {"second"}), "acquired=1");
    EXPECT_EQ(p.wait(10000), 0);
}

TEST(SingleInstance, ActivationWithNobodyListeningReturns) {
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    platform::activateExistingWindow("Brevane Launcher");  // no socket at all

    // A socket file left by an instance that died.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = platform::detail::instanceSocketPath();
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // Closing a bound socket does not remove its file, so the path now exists with nobody
    // listening, and a connection to it is refused.
    close(fd);
    platform::activateExistingWindow("Brevane Launcher");
}

// This process becomes the first instance here (the lock stays taken until it ends).
TEST(SingleInstance, OnlyACompleteShowRequestCounts) {
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    ASSERT_TRUE(platform::acquireSingleInstance());
    EXPECT_FALSE(platform::takeShowRequest());

    auto connectClient = [&] {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, platform::detail::instanceSocketPath().c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        return fd;
    };
    // Stays connected without a word until near the end, so a client that sends nothing must
    // neither block takeShowRequest nor hide the clients after it.
    const int silent = connectClient();
    const int other = connectClient();
    // A whole line with the wrong word must not count either.
    ASSERT_EQ(write(other, "quit\n", 5), 5);
    close(other);
    EXPECT_FALSE(platform::takeShowRequest());

    const int slow = connectClient();
    // The request comes in two pieces, "sh" and "ow\n", so what a connection has sent must be kept
    // between calls until the line is complete.
    ASSERT_EQ(write(slow, "sh", 2), 2);
    EXPECT_FALSE(platform::takeShowRequest());
    ASSERT_EQ(write(slow, "ow\n", 3), 3);
    EXPECT_TRUE(platform::takeShowRequest());
    // Taking a request uses it up; one request shows the window once.
    EXPECT_FALSE(platform::takeShowRequest());
    close(slow);
    close(silent);

    platform::activateExistingWindow("Brevane Launcher");
    EXPECT_TRUE(platform::takeShowRequest());
}

}  // namespace
