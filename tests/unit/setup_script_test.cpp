// scripts/setup on a machine where another installation holds the package manager's lock: it
// waits instead of failing at once. The package tools are stand-ins on PATH.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/app_env.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace testsupport;

class SetupScriptTest : public ::testing::Test {
  protected:
    SetupScriptTest() {
        // Every package reads as missing; without root the script asks sudo.
        tool("dpkg-query", "exit 0\n");
        tool("sudo", "exec \"$@\"\n");
    }

    void tool(const std::string& name, const std::string& body) {
        const std::string path = dir_.file("bin/" + name);
        writeFile(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
    }

    // apt-get that finds the lock held busyTimes times, then does what rest says.
    void aptGet(int busyTimes, const std::string& rest) {
        tool("apt-get", "n=$(cat '" + dir_.file("tries") +
                            "' 2>/dev/null || echo 0)\n"
                            "n=$((n + 1)); echo $n > '" +
                            dir_.file("tries") +
                            "'\n"
                            "if [ $n -le " +
                            std::to_string(busyTimes) +
                            " ]; then\n"
                            "  echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held "
                            "by process 4242 (apt-get)' >&2; exit 100\nfi\n"
                            "echo \"$*\" >> '" +
                            dir_.file("calls") + "'\n" + rest);
    }

    RunResult setup() {
        ScopedEnv path("PATH", dir_.file("bin") + ":" + std::getenv("PATH"));
        ScopedEnv poll("BREVANE_SETUP_LOCK_POLL", "0.1");
        return runProgram({"/bin/bash", std::string(BREVANE_SOURCE_DIR) + "/scripts/setup"});
    }

    TempDir dir_;
};

TEST_F(SetupScriptTest, WaitsForThePackageManagersLock) {
    aptGet(3, "exit 0\n");
    const RunResult r = setup();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readFile(dir_.file("tries")), "5\n");
    const std::string calls = readFile(dir_.file("calls"));
    EXPECT_NE(calls.find("DPkg::Lock::Timeout=1200 update -qq\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("DPkg::Lock::Timeout=1200 install -y -qq --no-install-recommends "),
              std::string::npos)
        << calls;
    EXPECT_NE(r.err.find("setup: the package manager is busy; waiting for its lock"),
              std::string::npos);
}

TEST_F(SetupScriptTest, OtherFailuresAreNotRetried) {
    aptGet(0, "echo 'E: Unable to locate package libimgui-dev' >&2; exit 100\n");
    const RunResult r = setup();
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(readFile(dir_.file("tries")), "1\n");
    EXPECT_NE(r.err.find("Unable to locate package"), std::string::npos);
}

}  // namespace
