#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
    int code = -1;  // exit code, -signal when killed, -1000 when it did not end in time
    std::string out;
    std::string err;
};

// Runs a program (argv[0] a path) to its end with the test's environment, its output captured.
RunResult runProgram(const std::vector<std::string>& argv, int timeoutMs = 120000);

}  // namespace testsupport
