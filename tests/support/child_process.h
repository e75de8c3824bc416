#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/wait_for.h"

namespace testsupport {

// A process a test starts and stops by its PID, with its standard output readable line by line.
// The environment is the test's own at the time of start().
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program's path; standard error goes to errPath when given. False when it
    // cannot be started. A process started before by this object is stopped first.
    bool start(const std::vector<std::string>& argv, const std::string& errPath = "");
    pid_t pid() const { return pid_; }

    // The next line of standard output without its newline; nothing after timeoutMs or at the
    // end of output.
    std::optional<std::string> readLine(int timeoutMs);

    // The exit status once the process has ended within timeoutMs (-signal when killed).
    std::optional<int> wait(int timeoutMs);

    // SIGTERM, then SIGKILL if needed; reaps the process.
    void stop();

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

}  // namespace testsupport
