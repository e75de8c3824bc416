#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace e2e {

using testsupport::runProgram;
using testsupport::RunResult;
// brevane-publish with these arguments.
RunResult runPublish(const std::vector<std::string>& args);

// A launcher-config.json against updaterUrl that offers the clients (label -> executable) for
// the system os ("Linux", "Windows"), and takes documents signed by trustedKeys only when any
// are given.
std::string launcherConfigJson(const std::string& updaterUrl, const std::string& os,
                               const std::map<std::string, std::string>& clients,
                               const std::vector<std::string>& trustedKeys = {});

// A copy of brevane-cli in a folder of its own, with a launcher-config.json beside it that
// points at updaterUrl and names "ZARQBrevane_X11" as the Linux client. The launcher reads its
// configuration beside its executable, so every test gets its own copy.
class CliCopy {
  public:
    explicit CliCopy(const std::string& updaterUrl);
    const std::string& path() const { return path_; }
    RunResult run(const std::vector<std::string>& args, int timeoutMs = 120000) const;
    // Starts it and returns at once; the caller waits or kills.
    bool start(testsupport::ChildProcess& process, const std::vector<std::string>& args) const;

  private:
    testsupport::TempDir dir_;
    std::string path_;
};

inline constexpr const char* kGameExe = "ZARQBrevane_X11";

}  // namespace e2e
