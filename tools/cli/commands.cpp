#include "tools/cli/commands.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "base/file_util.h"
#include "core/localisation.h"
#include "core/relative_time.h"
#include "core/safe_text.h"
#include "platform/signals.h"
#include "tools/cli/progress_view.h"
#include "tools/cli/trust_report.h"

namespace cli {

namespace {

// Polls until busy() turns false. On Ctrl-C calls cancel() once and keeps waiting for the work
// to wind down; returns false when interrupted. each() runs at most every kShowInterval.
bool waitFor(const std::function<bool()>& busy, const std::function<void()>& cancel,
             const std::function<void()>& each = {}) {
    // A short step: a check of an unchanged client ends within a tenth of a second, and a
    // longer one would make the command wait for its next look rather than for the work.
    constexpr std::chrono::milliseconds kPollStep{5};
    constexpr std::chrono::milliseconds kShowInterval{100};
    bool interrupted = false;
    auto nextShow = std::chrono::steady_clock::now();
    while (busy()) {
        if (!interrupted && platform::interruptRequested()) {
            interrupted = true;
            cancel();
        }
        const auto now = std::chrono::steady_clock::now();
        if (each && now >= nextShow) {
            each();
            nextShow = now + kShowInterval;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return !interrupted && !platform::interruptRequested();
}

// Every line goes through here: much of what is printed comes from the update server (news,
// file names in status texts), and none of its control characters may reach the terminal.
void say(const std::string& text) {
    std::printf("%s\n", core::escapeControls(text, /*keepLineBreaks=*/true).c_str());
    std::fflush(stdout);
}

// Runs a client check to its end; false when interrupted.
bool freshCheck(core::AppController& app) {
    app.clientCheck().startCheck(app.config(), app.settings());
    return waitFor([&] { return app.clientCheck().isRunning(); },
                   [&] { app.clientCheck().stop(); });
}

void sayBusy() {
    say("Another update of this client is running (brevane-launcher or another brevane-cli); "
        "nothing was changed. Try again when it has finished.");
}

// Whether the controller started a pass: one that found the client folder busy ends at once,
// before anyone looks.
bool passStarted(core::AppController& app) {
    return app.updaterRunning() || app.updater().refused();
}

// Follows the updater until its pass ends and reports how it ended: a Ctrl-C that came too late
// to stop the pass changes nothing about its result, but the game is not started after it.
int followUpdate(core::AppController& app) {
    ProgressView view;
    waitFor([&] { return app.updaterRunning(); },
            [&] {
                app.cancelUpdate();
                app.dropPlayAfterUpdate();
            },
            [&] {
                // A pass that found the client folder busy says so once, in the outcome line.
                // Read first: the refusal is marked before its status text is written.
                const core::UpdateProgress progress = app.progressSnapshot();
                if (!app.updater().refused()) view.show(progress);
            });
    view.close();
    if (app.updater().refused()) {
        sayBusy();
        return kBusy;
    }
    const core::UpdateProgress result = app.progressSnapshot();
    switch (app.updater().lastOutcome()) {
        case core::PassOutcome::Done:
            say(result.text);
            return kOk;
        case core::PassOutcome::Failed:
            say(result.text);
            return kFailed;
        case core::PassOutcome::Cancelled:
        case core::PassOutcome::None:
            break;
    }
    say(core::tr("updateCancelled"));
    return kCancelled;
}

}  // namespace

int runCheck(core::AppController& app) {
    if (!freshCheck(app)) return kCancelled;
    if (!reportDocumentTrust()) {
        say(core::tr("updateFailedUntrusted"));
        return kFailed;
    }
    // Without the server's manifest nothing is known about its version: neither "up to date"
    // nor "update available" would be true.
    if (app.clientCheck().lastCheckFailed()) {
        say("The check failed: the update server or its client manifest could not be reached; "
            "see launcher.log.");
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
    if (!passStarted(app)) {
        say(app.progressSnapshot().text);  // refused, e.g. while the game runs
        return kFailed;
    }
    return followUpdate(app);
}

int runPlay(core::AppController& app) {
    if (!freshCheck(app)) return kCancelled;
    if (app.checkState() == core::Available) {
        app.updateAfterCheck(true);  // the game starts when the update ends
        if (!passStarted(app)) {
            say(app.progressSnapshot().text);
            return kFailed;
        }
        const int code = followUpdate(app);
        if (code != kOk) return code;
        // Ctrl-C after the update was done keeps the game from being started.
        if (!app.lastPlayStarted() && platform::interruptRequested()) {
            say("The game was not started: cancelled with Ctrl-C.");
            return kCancelled;
        }
    } else if (!app.play() && app.lastPlayBusy()) {
        sayBusy();
        return kBusy;
    }
    if (!app.lastPlayStarted()) {
        const core::UpdateProgress p = app.progressSnapshot();
        say(p.failed ? p.text : "The game could not be started; see launcher.log.");
        return kFailed;
    }
    say("Game started: " + core::displayPath(app.clientExePath()));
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
    // A verified installer from an earlier check stays on offer when this one failed.
    if (updater.state() != core::SelfUpdateState::Ready) {
        switch (updater.lastCheck()) {
            case core::SelfUpdateCheck::UpToDate:
                say(std::string("No launcher update available (this is ") + core::kLauncherVersion +
                    ").");
                return kOk;
            case core::SelfUpdateCheck::NotDownloaded:
                say("The new launcher installer could not be downloaded and verified; see "
                    "launcher.log.");
                return kFailed;
            default:
                say("The update server's launcher information is unavailable or invalid; see "
                    "launcher.log.");
                return kFailed;
        }
    }
    say(core::tr("notifyLauncherTitle"));
    if (!install) return kUpdateAvailable;
    app.installLauncherUpdate();
    if (app.quitRequest().exchange(false)) return kOk;
    say("The launcher installer could not be started; see launcher.log.");
    return kFailed;
}

}  // namespace cli
