#pragma once

#include <functional>
#include <string>

#include "ui/screen_text.h"

namespace core {
class AppController;
}

// Centred modal questions before the destructive commands. Main thread only.
namespace ui {

// Opens the modal id when requested (and clears it). Cancel closes it; Accept, disabled while
// busy, runs onAccept and closes it.
void drawConfirmDialog(const char* id, bool& requested, const std::string& title,
                       const std::string& body, const std::string& acceptLabel,
                       const std::string& cancelLabel, bool busy,
                       const std::function<void()>& onAccept);

// The repair and the clear-data dialogs, asked for through confirmRequests().
void drawConfirmDialogs(core::AppController& controller, const UiLabels& labels);

}  // namespace ui
