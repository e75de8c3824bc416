#pragma once

#include <string>
#include <vector>

#include "ui/main_layout.h"
#include "ui/screen_state.h"
#include "ui/screen_text.h"

namespace core {
class AppController;
}

// The bottom-left launch block of the main screen and the launcher install button.
namespace ui {

// Only with two or more variants; a new pick is saved as the selected client.
void drawVariantSelector(const MainLayout& layout, core::AppController& controller,
                         const std::vector<std::string>& variants);

// The result of the last pass, or the progress of the one running with a button that cancels
// it.
void drawStatusBlock(ImDrawList* dl, const MainLayout& layout, const ScreenState& state,
                     const UiLabels& labels, core::AppController& controller);

void drawMainButton(const MainLayout& layout, const ScreenState& state, const UiLabels& labels,
                    core::AppController& controller);

// Pulses at the top centre while a launcher installer is ready; nothing otherwise.
void drawLauncherInstallButton(const MainLayout& layout, const ScreenState& state,
                               const UiLabels& labels, core::AppController& controller);

}  // namespace ui
