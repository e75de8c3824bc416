#include "tests/wine-e2e/windows_cli.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e/programs.h"

namespace e2e {

WindowsCli::WindowsCli(const std::string& updaterUrl, const std::vector<std::string>& trustedKeys) {
    std::error_code ec;
    const std::string exe = windowsBuild() + "/tools/cli/brevane-cli.exe";
    std::filesystem::copy_file(exe, dir_.file("brevane-cli.exe"), ec);
    EXPECT_FALSE(ec) << "cannot copy " << exe << ": " << ec.message();
    testsupport::writeFile(dir_.file("launcher-config.json"),
                           launcherConfigJson(updaterUrl, "Windows",
                                              {{"64-bit OpenGL", "ZARQBrevane_GL.exe"},
                                               {"64-bit DirectX", "ZARQBrevane_DX.exe"}},
                                              trustedKeys));
}

std::vector<std::string> WindowsCli::command(const std::vector<std::string>& args) const {
    const char* appData = std::getenv("APPDATA");
    const char* ca = std::getenv("BREVANE_CA_BUNDLE");
    return testsupport::wineCommand({{"APPDATA", windowsPath(appData ? appData : "")},
                                     {"BREVANE_CA_BUNDLE", windowsPath(ca ? ca : "")}},
                                    dir_.file("brevane-cli.exe"), args);
}

testsupport::RunResult WindowsCli::run(const std::vector<std::string>& args, int timeoutMs) const {
    testsupport::RunResult r = testsupport::runProgram(command(args), timeoutMs);
    for (std::string* text : {&r.out, &r.err}) {
        std::string plain;
        for (char c : *text) {
            if (c != '\r') plain += c;
        }
        *text = plain;
    }
    return r;
}

bool WindowsCli::start(testsupport::ChildProcess& process, const std::vector<std::string>& args,
                       const std::string& errPath) const {
    return process.start(command(args), errPath);
}

}  // namespace e2e
