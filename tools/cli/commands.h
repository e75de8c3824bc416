#pragma once

#include <string>

#include "core/app_controller.h"

namespace cli {

enum ExitCode : int {
    kOk = 0,
    kFailed = 1,
    kUsage = 2,
    kUpdateAvailable = 10,
    kBusy = 75,  // another pass holds the client folder; sysexits' "try again later"
    kCancelled = 130,
};

int runCheck(core::AppController& app);
int runUpdate(core::AppController& app, core::UpdateMode mode);
int runPlay(core::AppController& app);
int runNews(core::AppController& app, const std::string& language);
int runLauncherUpdate(core::AppController& app, bool install);

}  // namespace cli
