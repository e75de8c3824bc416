#pragma once

#include <imgui.h>

#include "ui/screen_text.h"

namespace core {
class AppController;
}

// The gear button beside the main button and its popup: the launcher's preferences and its
// maintenance commands. Main thread only.
namespace ui {

// Set by the menu's Repair and Clear Data, taken by their confirmation dialogs.
struct ConfirmRequests {
    bool repair = false;
    bool clearData = false;
};
ConfirmRequests& confirmRequests();

// trayOk: a tray icon exists, so closing the window can hide it there.
void drawSettingsMenu(ImVec2 buttonPos, ImVec2 buttonSize, core::AppController& controller,
                      const UiLabels& labels, bool trayOk);

}  // namespace ui
