#include "tests/support/run_program.h"

#include <optional>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

RunResult runProgram(const std::vector<std::string>& argv, int timeoutMs) {
    TempDir errDir;
    RunResult result;
    ChildProcess child;
    if (!child.start(argv, errDir.file("stderr"))) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    while (std::optional<std::string> line = child.readLine(timeoutMs))
        result.out += *line + "\n";
    const std::optional<int> code = child.wait(timeoutMs);
    result.code = code ? *code : -1000;
    if (!code) ADD_FAILURE() << argv[0] << " did not end in time";
    child.stop();
    result.err = readFile(errDir.file("stderr"));
    return result;
}

}  // namespace testsupport
