#include "tests/support/wine_run.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace testsupport {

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
    return readFile(windowsBuild() + "/tests/brevane_test_game.exe");
}

std::vector<std::string> wineCommand(const std::vector<std::pair<std::string, std::string>>& env,
                                     const std::string& program,
                                     const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/wine",
                                     windowsBuild() + "/tests/brevane_env_run.exe"};
    for (const auto& [name, value] : env)
        argv.push_back(name + "=" + value);
    argv.push_back("--");
    argv.push_back(windowsPath(program));
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace testsupport
