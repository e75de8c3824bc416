#pragma once

#include <string>

#include "tools/publish/args.h"

namespace publish {

enum ExitCode : int {
    kOk = 0,
    kFailed = 1,
    kUsage = 2,
    kInterrupted = 130,
};

int runClient(const Args& args);
int runLauncherAssets(const Args& args);
int runInstaller(const Args& args);
int runNews(const Args& args);
int runRules(const Args& args);
int runVerify(const Args& args);
int runGc(const Args& args);
int runNginxSite(const Args& args);
int runKeygen(const Args& args);
int runResign(const Args& args);

// kInterrupted with a message after Ctrl-C, else kFailed.
int failedOrInterrupted();
// A folder to publish from: it exists and neither contains the server root nor lies in it.
// Prints why not.
bool checkSourceFolder(const std::string& folder, const std::string& root);

}  // namespace publish
