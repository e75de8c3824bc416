#pragma once

#include <string>

#include "core/launcher_config.h"
#include "core/user_settings.h"

namespace core {

// The selected client's executable in the client folder, or empty when none is configured.
// Safe on any thread.
std::string clientExePath(const LauncherConfig& config, const UserSettings& settings);
bool clientExeExists(const LauncherConfig& config, const UserSettings& settings);

struct LaunchResult {
    bool launched = false;
    bool closeAfter = false;
};

// Starts the selected client detached in the client folder with "--launcher".
LaunchResult launchGame(const LauncherConfig& config, const UserSettings& settings);

// Whether any configured variant of this OS runs, compared by executable file name.
bool isClientRunning(const LauncherConfig& config);

void openLink(const std::string& url);
void openClientFolder();

}  // namespace core
