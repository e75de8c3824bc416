#pragma once

#include <string>

// Where the launcher keeps its files. Every function returns a fresh absolute path (UTF-8) and
// creates nothing on disk.
namespace core {

// The client folder's reserved folder for work in progress, and where verified files wait in it
// (staging_area.h).
inline constexpr const char* kStagingFolder = ".staging";
inline constexpr const char* kStagedFilesFolder = ".staging/files";

std::string appDataDir();
std::string exeDir();
std::string exePath();
std::string clientDir();
// The staged content entries, inside the client folder's reserved ".staging" (staging_area.h).
std::string stagingDir();
std::string dataZipPath();
std::string clientConfigPath();
std::string launcherDataDir();
std::string launcherFile(const std::string& name);
std::string assetsDir();
std::string updateDir();
std::string logPath();
// Held shared by every process that writes the log, alone by the one that rotates it.
std::string logLockPath();
// Held by whoever works on the client folder: outside that folder, where no manifest can name it.
std::string clientLockPath();
std::string newsCachePath();
std::string settingsPath();
std::string configOverridePath();

}  // namespace core
