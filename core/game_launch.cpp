#include "core/game_launch.h"

#include <vector>

#include "base/file_util.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/game_client.h"
#include "platform/file_mode.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace core {

std::string clientExePath(const LauncherConfig& config, const UserSettings& settings) {
    const ClientMap& clients = clientsForThisOs(config);
    const std::string label = resolveClientLabel(config, settings.selectedClient());
    auto it = clients.find(label);
    if (it == clients.end() || it->second.empty()) return {};
    return joinPath(clientDir(), it->second);
}

bool clientExeExists(const LauncherConfig& config, const UserSettings& settings) {
    const std::string path = clientExePath(config, settings);
    return !path.empty() && fileExists(path);
}

LaunchResult launchGame(const LauncherConfig& config, const UserSettings& settings) {
    const std::string exe = clientExePath(config, settings);
    if (exe.empty()) return {};
    LaunchResult result;
    // A client installed by other means (or by an older launcher) may lack the permission.
    platform::makeExecutable(exe);
    result.launched = platform::spawnDetached(exe, clientDir(), {kClientLaunchArgument});
    if (result.launched) {
        result.closeAfter = settings.closeOnLaunch();
    } else {
        logWarn("game spawn failed: " + exe);
    }
    return result;
}

bool isClientRunning(const LauncherConfig& config) {
    std::vector<std::string> names;
    for (const auto& [label, exe] : clientsForThisOs(config)) {
        if (exe.empty()) continue;
        const auto slash = exe.find_last_of("/\\");
        names.push_back(slash == std::string::npos ? exe : exe.substr(slash + 1));
    }
    return !names.empty() && platform::isProcessRunning(names);
}

void openLink(const std::string& url) {
    if (!url.empty()) platform::openWithShell(url);
}

void openClientFolder() {
    ensureDir(clientDir());
    platform::openWithShell(clientDir());
}

}  // namespace core
