#include "base/log.h"

#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base/paths.h"
#include "tests/support/app_env.h"

namespace {

using testsupport::AppEnvTest;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

class LogTest : public AppEnvTest {};

TEST_F(LogTest, FirstLineCreatesTheFolderAndUsesTheLineFormat) {
#ifdef _WIN32
    GTEST_SKIP() << "the log is written in text mode here: its lines end in CRLF";
#endif
    ASSERT_FALSE(fs::exists(core::launcherDataDir()));
    core::logInfo("boot start");
    core::logWarn("two\nlines");
    core::logError("bad");
    const std::string text = readFile(core::logPath());
    // Every digit of the time stamps becomes 9, so the shape can be compared exactly.
    std::string shape = text;
    for (char& c : shape) {
        if (c >= '0' && c <= '9') c = '9';
    }
    EXPECT_EQ(shape,
              "[9999-99-99 99:99:99] [INFO] boot start\n"
              "[9999-99-99 99:99:99] [WARN] two\nlines\n"
              "[9999-99-99 99:99:99] [ERROR] bad\n");
}

TEST_F(LogTest, UnwritableLogStaysSilentForTheRestOfTheRun) {
    // A file where the launcher folder should be makes the log impossible to open.
    writeFile(fs::path(core::launcherDataDir()).string(), "in the way");
    core::logInfo("lost");
    // Even once the obstacle is gone, the log is not retried.
    fs::remove(core::launcherDataDir());
    core::logInfo("also lost");
    EXPECT_FALSE(fs::exists(core::logPath()));
}

TEST_F(LogTest, ConcurrentWritersProduceWholeLines) {
#ifdef _WIN32
    GTEST_SKIP() << "the log is written in text mode here: its lines end in CRLF";
#endif
    const std::string a(300, 'a');
    const std::string b(300, 'b');
    std::thread ta([&] {
        for (int i = 0; i < 200; ++i)
            core::logInfo(a);
    });
    std::thread tb([&] {
        for (int i = 0; i < 200; ++i)
            core::logInfo(b);
    });
    ta.join();
    tb.join();
    int as = 0, bs = 0;
    std::string text = readFile(core::logPath());
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::string msg = line.substr(line.find("[INFO] ") + 7);
        if (msg == a)
            ++as;
        else if (msg == b)
            ++bs;
        else
            ADD_FAILURE() << "torn line: " << line;
    }
    EXPECT_EQ(as, 200);
    EXPECT_EQ(bs, 200);
}

#ifndef _WIN32  // the writers are forked children
TEST_F(LogTest, RedirectedStreamsAppendBesideFormattedLines) {
    const std::string log = core::logPath();
    core::logInfo("before");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        core::redirectStdStreams();
        std::printf("[render] out\n");
        std::fprintf(stderr, "[assets] err\n");
        core::logInfo("child line");
        std::_Exit(0);  // no flush at exit: the streams must already be unbuffered
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string text = readFile(log);
    EXPECT_NE(text.find("[INFO] before\n"), std::string::npos);
    EXPECT_NE(text.find("[render] out\n"), std::string::npos);
    EXPECT_NE(text.find("[assets] err\n"), std::string::npos);
    EXPECT_NE(text.find("[INFO] child line\n"), std::string::npos);
}

// Only the launcher holding the single-instance lock rotates, at its start; a program still
// writing the log then (here a child process, as brevane-cli would be) keeps it from rotating, so
// its later lines do not land in the rotated copy.
TEST_F(LogTest, ALogThatAnotherLiveProcessWritesIsNotRotated) {
    const std::string log = core::logPath();
    writeFile(log, std::string(core::kLogRotateLimit + 1, 'x') + "\n");
    core::detail::resetLog();  // this process writes nothing meanwhile
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        core::detail::resetLog();
        core::logInfo("writer line one");
        char c = 1;
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) std::_Exit(1);
        core::logInfo("writer line two");
        std::_Exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    core::rotateLog();
    EXPECT_FALSE(fs::exists(log + ".1"));
    ASSERT_EQ(write(go[1], &c, 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        close(fd);
    const std::string text = readFile(log);
    EXPECT_NE(text.find("[INFO] writer line one\n"), std::string::npos);
    EXPECT_NE(text.find("[INFO] writer line two\n"), std::string::npos);

    core::rotateLog();  // the writer is gone
    EXPECT_TRUE(fs::exists(log + ".1"));
    EXPECT_FALSE(fs::exists(log));
}
#endif

struct RotateCase {
    std::uint64_t size;
    bool rotated;
};

class RotateLogTest : public ::testing::TestWithParam<RotateCase> {
  protected:
    testsupport::AppEnv env_;
};

TEST_P(RotateLogTest, RotatesOnlyAboveTheLimit) {
    const std::string log = core::logPath();
    writeFile(log, std::string(GetParam().size, 'x'));
    writeFile(log + ".1", "older generation");
    core::detail::resetLog();
    core::rotateLog();
    if (GetParam().rotated) {
        EXPECT_FALSE(fs::exists(log));
        EXPECT_EQ(fs::file_size(log + ".1"), GetParam().size);
    } else {
        EXPECT_EQ(fs::file_size(log), GetParam().size);
        EXPECT_EQ(readFile(log + ".1"), "older generation");
    }
}

INSTANTIATE_TEST_SUITE_P(Limit, RotateLogTest,
                         ::testing::Values(RotateCase{5242880, false}, RotateCase{5242881, true}));

TEST_F(LogTest, MissingLogIsLeftAlone) {
    core::detail::resetLog();
    core::rotateLog(10);
    EXPECT_FALSE(fs::exists(core::launcherDataDir()));
}

}  // namespace
