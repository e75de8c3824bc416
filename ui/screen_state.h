#pragma once

#include <string>

#include <imgui.h>

#include "core/update_progress.h"
#include "ui/screen_text.h"

namespace core {
class AppController;
}

// What the main screen shows, decided from the controller's state of this frame.
namespace ui {

// The controller's values the screen reads once per frame.
struct ScreenState {
    core::UpdateProgress progress;  // a copy taken under the record's mutex
    bool updaterRunning = false;
    bool updateCancellable = false;  // running and not yet merging: the cancel cross is offered
    int checkState = 0;              // NotChecked, UpToDate, Available
    int playRequest = 0;             // 0: none pending
    bool launcherReady = false;      // a verified launcher installer is waiting
    bool installerRefused = false;   // the server offered an installer no trusted key signed
};

ScreenState readScreenState(const core::AppController& controller);

enum class MainAction { None, Update, RequestPlay };

struct MainButton {
    const char* id = "play";
    const std::string* label = nullptr;
    ImU32 left = 0;
    ImU32 right = 0;
    bool enabled = false;
    bool pulse = false;
    MainAction action = MainAction::None;
};

// Play, Retry or Update Client, the first matching row of the button table.
MainButton chooseMainButton(const ScreenState& state, const UiLabels& labels);

enum class StatusBlock {
    Hidden,
    Message,   // the last pass's result (failed: red, done: teal)
    Progress,  // a pass runs, or no check result exists yet
};

StatusBlock chooseStatusBlock(const ScreenState& state);

}  // namespace ui
