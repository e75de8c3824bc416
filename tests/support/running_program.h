#pragma once

#include <string>

#include "tests/support/temp_dir.h"
#ifndef _WIN32
#include "tests/support/child_process.h"
#endif

namespace testsupport {

// base named for this test process, with the system's program suffix: the lookup of a running
// client sees every process, and tests running side by side must not see each other's game.
std::string programName(const std::string& base);

// A program running under a name the test chooses until the test ends it: a game in play. On
// Linux a copy of sleep, on Windows the test game waiting for a file.
class RunningProgram {
  public:
    explicit RunningProgram(const std::string& name);
    ~RunningProgram() { stop(); }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return started_; }
    // Returns once the program has ended.
    void stop();

  private:
    TempDir dir_;
    std::string name_;
    bool started_ = false;
#ifndef _WIN32
    ChildProcess process_;
#endif
};

}  // namespace testsupport
