// brevane-cli: the launcher's engine without a window.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/app_controller.h"
#include "core/http_client.h"
#include "platform/heap.h"
#include "platform/signals.h"
#include "tools/cli/commands.h"

namespace {

const char* kHelp =
    "Usage: brevane-cli <command> [options]\n"
    "\n"
    "Keeps the Brevane game client up to date without the launcher's window. It reads the\n"
    "same configuration (launcher-config.json beside this program, or the built-in one),\n"
    "settings and folders ($APPDATA, else $XDG_DATA_HOME, else ~/.local/share) as the launcher.\n"
    "\n"
    "Commands:\n"
    "  check                    compare the installed client with the update server\n"
    "  update                   download what changed and rebuild data.zip\n"
    "  repair                   delete the client's own files and download them again\n"
    "  clear-data               delete the player's client settings, hotkeys and captures\n"
    "  play                     check, update when needed, then start the game\n"
    "  news [language]          print the publisher's news (en, pl, pt or es)\n"
    "  launcher-update [--install]\n"
    "                           download and verify a new launcher installer; with\n"
    "                           --install, start it\n"
    "\n"
    "Ctrl-C cancels cleanly: files already downloaded and verified are kept for the next run.\n"
    "\n"
    "Exit codes:\n"
    "  0    success (the client or launcher is up to date, the game was started)\n"
    "  1    failure, also a check that could not get the server's client manifest (see the\n"
    "       message and launcher.log)\n"
    "  2    wrong usage\n"
    "  10   an update is available (check, launcher-update without --install)\n"
    "  75   another update of this client is running (the launcher or another brevane-cli);\n"
    "       nothing was changed, try again later (update, repair, clear-data, play)\n"
    "  130  cancelled with Ctrl-C\n";

int usage(const char* problem) {
    std::fprintf(stderr, "brevane-cli: %s\n\n%s", problem, kHelp);
    return cli::kUsage;
}

int runCommand(const std::vector<std::string>& args) {
    const std::string& command = args[0];
    const size_t extra = args.size() - 1;
    core::AppController app;
    const bool needsNoArgument = command == "check" || command == "update" || command == "repair" ||
                                 command == "clear-data" || command == "play";
    if (needsNoArgument && extra > 0) return usage("this command takes no arguments");
    if (command == "news" && extra > 1) return usage("news takes at most one language");
    if (command == "launcher-update" && (extra > 1 || (extra == 1 && args[1] != "--install"))) {
        return usage("launcher-update takes only --install");
    }
    if (!needsNoArgument && command != "news" && command != "launcher-update") {
        return usage(("unknown command: " + command).c_str());
    }
    if (!app.boot()) {
        std::fprintf(stderr, "%s\n", app.configError().c_str());
        return cli::kFailed;
    }
    if (command == "check") return cli::runCheck(app);
    if (command == "update") return cli::runUpdate(app, core::UpdateMode::Normal);
    if (command == "repair") return cli::runUpdate(app, core::UpdateMode::Repair);
    if (command == "clear-data") return cli::runUpdate(app, core::UpdateMode::ClearData);
    if (command == "play") return cli::runPlay(app);
    if (command == "news") return cli::runNews(app, extra ? args[1] : std::string());
    return cli::runLauncherUpdate(app, extra == 1);
}

}  // namespace

int main(int argc, char** argv) {
    platform::useOneHeap();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage("no command given");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kHelp, stdout);
        return cli::kOk;
    }
    platform::catchInterrupts();
    // The log is rotated only by the launcher that holds the single-instance lock; this program
    // never takes that lock, so a launcher starting meanwhile is never kept from running.
    core::initHttp();
    const int code = runCommand(args);
    core::cleanupHttp();
    return code;
}
