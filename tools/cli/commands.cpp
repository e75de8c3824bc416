#include "tools/cli/commands.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "core/localisation.h"
#include "core/relative_time.h"
#include "platform/signals.h"
#include "tools/cli/progress_view.h"
#include "tools/cli/trust_report.h"

namespace cli {

namespace {

// Polls until busy() turns false. On Ctrl-C calls cancel() once and keeps waiting for the work
// to wind down; returns false when interrupted.
bool waitFor(const std::function<bool()>& busy, const std::function<void()>& cancel,
             const std::function<void()>& each = {}) {
    bool interrupted = false;
    while (busy()) {
        if (!interrupted && platform::interruptRequested()) {
            interrupted = true;
            cancel();
        }
        if (each) each();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !interrupted && !platform::interruptRequested();
}

void say(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// Runs a client check to its end; false when interrupted.
bool freshCheck(core::AppController& app) {
    app.clientCheck().startCheck(app.config(), app.settings());
    return waitFor([&] { return app.clientCheck().isRunning(); },
                   [&] { app.clientCheck().stop(); });
}

// Follows the updater until its pass ends and reports its outcome.
int followUpdate(core::AppController& app) {
    ProgressView view;
    const bool finished =
        waitFor([&] { return app.updaterRunning(); }, [&] { app.updater().cancel(); },
                [&] { view.show(app.progressSnapshot()); });
    view.close();
    if (!finished) {
        say("Cancelled; files already downloaded are kept for the next run.");
        return kCancelled;
    }
    const core::UpdateProgress result = app.progressSnapshot();
    say(result.text);
    return result.done ? kOk : kFailed;
}

}  // namespace

int runCheck(core::AppController& app) {
    if (!freshCheck(app)) return kCancelled;
    if (!reportDocumentTrust()) {
        say(core::tr("updateFailedUntrusted"));
        return kFailed;
    }
    if (app.checkState() == core::Available) {
        say(core::tr("notifyClientTitle"));
        return kUpdateAvailable;
    }
    say(core::tr("upToDate"));
    return kOk;
}

int runUpdate(core::AppController& app, core::UpdateMode mode) {
    app.startUpdate(mode, false);
    if (!app.updaterRunning()) {
        say(app.progressSnapshot().text);  // refused, e.g. while the game runs
        return kFailed;
    }
    return followUpdate(app);
}

int runPlay(core::AppController& app) {
    if (!freshCheck(app)) return kCancelled;
    if (app.checkState() == core::Available) {
        app.update(true);  // the game starts when the update ends
        if (!app.updaterRunning()) {
            say(app.progressSnapshot().text);
            return kFailed;
        }
        const int code = followUpdate(app);
        if (code != kOk) return code;
    } else {
        app.play();
    }
    if (!app.lastPlayStarted()) {
        const core::UpdateProgress p = app.progressSnapshot();
        say(p.failed ? p.text : "The game could not be started; see launcher.log.");
        return kFailed;
    }
    say("Game started: " + app.clientExePath());
    return kOk;
}

int runNews(core::AppController& app, const std::string& language) {
    core::NewsService& news = app.newsService();
    news.startNewsFetch(app.config().updaterUrl);
    if (!waitFor([&] { return news.running(); }, [&] { news.stop(); })) return kCancelled;
    const auto state = news.snapshot();
    const auto& items = state->itemsFor(language.empty() ? core::currentLanguage() : language);
    if (items.empty()) {
        say(core::tr(state->status == 2 ? "newsError" : "noNews"));
        return state->status == 2 ? kFailed : kOk;
    }
    for (const core::NewsItem& item : items) {
        std::string heading = item.type.empty() ? item.title : "[" + item.type + "] " + item.title;
        const std::string age = core::relativeTime(item.ts);
        if (!age.empty()) heading += "  (" + age + ")";
        say(heading);
        if (!item.body.empty()) say(item.body);
        say("");
    }
    return state->status == 2 ? kFailed : kOk;
}

int runLauncherUpdate(core::AppController& app, bool install) {
    core::SelfUpdater& updater = app.selfUpdater();
    updater.startCheck(app.config().updaterUrl);
    if (!waitFor([&] { return updater.running(); }, [&] { updater.stop(); })) return kCancelled;
    if (updater.state() != core::SelfUpdateState::Ready && updater.refusedUntrusted()) {
        say(core::tr("installerUntrusted"));
        return kFailed;
    }
    if (updater.state() != core::SelfUpdateState::Ready) {
        say(std::string("No launcher update available (this is ") + core::kLauncherVersion + ").");
        return kOk;
    }
    say(core::tr("notifyLauncherTitle"));
    if (!install) return kUpdateAvailable;
    app.installLauncherUpdate();
    return app.quitRequest().exchange(false) ? kOk : kFailed;
}

}  // namespace cli
