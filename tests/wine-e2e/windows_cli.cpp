#include "tests/wine-e2e/windows_cli.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e/programs.h"

namespace e2e {

std::string windowsBuild() {
    const char* dir = std::getenv("BREVANE_WINDOWS_BUILD");
    if (!dir || !*dir) {
        ADD_FAILURE() << "BREVANE_WINDOWS_BUILD names no Windows build; run scripts/test windows";
        return {};
    }
    return dir;
}

std::string windowsPath(const std::string& linuxPath) {
    std::string out = "Z:" + std::filesystem::absolute(linuxPath).lexically_normal().string();
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return out;
}

std::string windowsTestGame() {
    return testsupport::readFile(windowsBuild() + "/tests/brevane_test_game.exe");
}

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
    std::vector<std::string> argv = {"/usr/bin/wine",
                                     windowsBuild() + "/tests/brevane_env_run.exe",
                                     "APPDATA=" + windowsPath(appData ? appData : ""),
                                     "BREVANE_CA_BUNDLE=" + windowsPath(ca ? ca : ""),
                                     "--",
                                     windowsPath(dir_.file("brevane-cli.exe"))};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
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
