#pragma once

#include <string>
#include <utility>
#include <vector>

// Running the Windows build's programs under Wine from a Linux test (the prefix and server of
// WINEPREFIX, which scripts/test windows starts).
namespace testsupport {

// The Windows build's folder, from BREVANE_WINDOWS_BUILD (scripts/test windows sets it).
std::string windowsBuild();
// The name Wine gives a Linux path: its root is drive Z:.
std::string windowsPath(const std::string& linuxPath);
// The bytes of the Windows test game (tests/helpers/windows_game.cpp).
std::string windowsTestGame();

// The command that runs a Windows program (a Linux path) with these environment variables set
// as a Windows parent hands them down: Wine gives a program started from Linux its prefix's
// APPDATA whatever the caller's says. The program ends when the command's process is stopped.
std::vector<std::string> wineCommand(const std::vector<std::pair<std::string, std::string>>& env,
                                     const std::string& program,
                                     const std::vector<std::string>& args);

}  // namespace testsupport
