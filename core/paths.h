#pragma once

#include <string>

// Where the launcher keeps its files. Every function returns a fresh absolute path (UTF-8) and
// creates nothing on disk.
namespace core {

std::string appDataDir();
std::string exeDir();
std::string exePath();
std::string clientDir();
std::string stagingDir();
std::string dataZipPath();
std::string clientConfigPath();
std::string launcherDataDir();
std::string launcherFile(const std::string& name);
std::string assetsDir();
std::string updateDir();
std::string logPath();
std::string newsCachePath();
std::string settingsPath();
std::string configOverridePath();

}  // namespace core
