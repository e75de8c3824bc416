#include "ui/screen_state.h"

#include "core/app_controller.h"
#include "core/client_update_check.h"
#include "ui/palette.h"

namespace ui {

ScreenState readScreenState(const core::AppController& controller) {
    ScreenState s;
    s.progress = controller.progressSnapshot();
    s.updaterRunning = controller.updaterRunning();
    s.updateCancellable = controller.updateCancellable();
    s.checkState = controller.checkState();
    s.playRequest = controller.playRequest();
    s.launcherReady = controller.selfUpdateState() == core::SelfUpdateState::Ready;
    s.installerRefused = controller.installerRefused();
    return s;
}

MainButton chooseMainButton(const ScreenState& state, const UiLabels& labels) {
    MainButton b;
    b.label = &labels.play;
    b.left = colour::Accent;
    b.right = colour::AccentDark;
    if (state.updaterRunning) return b;
    if (state.progress.failed) {
        b.id = "retry";
        b.label = &labels.retry;
        b.left = colour::UpdateLeft;
        b.right = colour::UpdateRight;
        b.enabled = true;
        b.action = MainAction::Update;
        return b;
    }
    if (state.checkState == core::Available && !state.progress.done) {
        b.id = "updateClient";
        b.label = &labels.updateClient;
        b.left = colour::UpdateLeft;
        b.right = colour::UpdateRight;
        b.enabled = true;
        b.pulse = true;
        b.action = MainAction::Update;
        return b;
    }
    if (state.progress.done || state.checkState == core::UpToDate) {
        b.enabled = state.playRequest == 0;
        b.action = MainAction::RequestPlay;
    }
    return b;
}

StatusBlock chooseStatusBlock(const ScreenState& state) {
    if (state.progress.failed || state.progress.done) return StatusBlock::Message;
    if (!state.updaterRunning && state.checkState != core::NotChecked) return StatusBlock::Hidden;
    return StatusBlock::Progress;
}

}  // namespace ui
