#include "tests/support/running_program.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/wait_for.h"
#ifdef _WIN32
#include "platform/process.h"
#endif

namespace testsupport {

namespace fs = std::filesystem;

std::string programName(const std::string& base) {
#ifdef _WIN32
    return base + "_" + std::to_string(getpid()) + ".exe";
#else
    return base + "_" + std::to_string(getpid());
#endif
}

RunningProgram::RunningProgram(const std::string& name) : name_(name) {
    const std::string exe = dir_.file(name);
#ifdef _WIN32
    writeFile(exe, reportingGame());
    started_ = platform::spawnDetached(exe, dir_.path(), {"--until", dir_.file("end")});
#else
    fs::copy_file("/bin/sleep", exe);
    fs::permissions(exe, fs::perms::owner_all);
    started_ = process_.start({exe, "60"});
#endif
    EXPECT_TRUE(started_) << "cannot start " << exe;
}

void RunningProgram::stop() {
#ifdef _WIN32
    if (!started_ || core::fileExists(dir_.file("end"))) return;
    writeFile(dir_.file("end"), "");
    // Ended before its folder, and the file it waits for, are removed.
    EXPECT_TRUE(waitFor(60000, [&] { return !platform::isProcessRunning({name_}); }));
#else
    process_.stop();
#endif
}

}  // namespace testsupport
