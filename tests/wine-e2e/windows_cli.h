#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine_run.h"

namespace e2e {

using testsupport::windowsBuild;
using testsupport::windowsPath;
using testsupport::windowsTestGame;

// brevane-cli.exe copied into a folder of its own with a launcher-config.json that points at
// updaterUrl and names "ZARQBrevane_GL.exe" and "ZARQBrevane_DX.exe" as the Windows clients,
// taking only documents signed by trustedKeys when any are given.
// It runs under Wine (the prefix and server of WINEPREFIX) with the test's APPDATA and
// BREVANE_CA_BUNDLE at the time of the call.
class WindowsCli {
  public:
    explicit WindowsCli(const std::string& updaterUrl,
                        const std::vector<std::string>& trustedKeys = {});
    // Its output with Windows' line ends turned into "\n".
    testsupport::RunResult run(const std::vector<std::string>& args, int timeoutMs = 180000) const;
    // Starts it and returns at once; the caller reads and waits.
    bool start(testsupport::ChildProcess& process, const std::vector<std::string>& args,
               const std::string& errPath) const;

  private:
    std::vector<std::string> command(const std::vector<std::string>& args) const;

    testsupport::TempDir dir_;
};

}  // namespace e2e
