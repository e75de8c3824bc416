/*
 * Builds the launcher's and the client's paths by joining fixed names to one of two roots: the
 * per-user data folder and the folder of the running executable. The client folder and the
 * launcher's own folder are siblings under one parent. No result is kept between calls.
 */
#include "base/paths.h"

#include <filesystem>

#include "platform/exe_path.h"
#include "platform/user_dirs.h"

namespace core {

namespace fs = std::filesystem;

namespace {

std::string append(const std::string& base, const char* name) {
    // u8path reads the bytes as UTF-8 whatever the platform's native path encoding is. As with any
    // path operator/, an absolute name would replace base, so names stay relative.
    return (fs::u8path(base) / fs::u8path(name)).u8string();
}

}  // namespace

std::string exePath() {
    return platform::executablePath();
}

std::string exeDir() {
    std::string exe = exePath();
    if (exe.empty()) return ".";
    return fs::u8path(exe).parent_path().u8string();
}

std::string appDataDir() {
    std::string root = platform::appDataRoot();
    // Without a per-user root, everything goes beside the executable.
    return root.empty() ? exeDir() : root;
}

std::string clientDir() {
    return append(append(appDataDir(), "Brevane Games"), "ZARQ Brevane");
}
std::string stagingDir() {
    // The constant holds a slash, so this adds two levels: .staging, then files.
    return append(clientDir(), kStagedFilesFolder);
}
std::string dataZipPath() {
    return append(clientDir(), "data.zip");
}
std::string clientConfigPath() {
    return append(clientDir(), "config.otml");
}

std::string launcherDataDir() {
    return append(append(appDataDir(), "Brevane Games"), "Brevane Launcher");
}

std::string launcherFile(const std::string& name) {
    return append(launcherDataDir(), name.c_str());
}

std::string assetsDir() {
    return launcherFile("assets");
}
std::string updateDir() {
    return launcherFile("update");
}
std::string logPath() {
    return launcherFile("launcher.log");
}
std::string logLockPath() {
    return launcherFile("launcher.log.lock");
}
std::string clientLockPath() {
    return launcherFile("client.lock");
}
std::string newsCachePath() {
    return launcherFile("news.json");
}
std::string settingsPath() {
    return launcherFile("launcher.json");
}
std::string configOverridePath() {
    return append(exeDir(), "launcher-config.json");
}

}  // namespace core
