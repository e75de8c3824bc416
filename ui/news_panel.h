#pragma once

#include <memory>
#include <string>

#include <imgui.h>

#include "ui/screen_text.h"

namespace core {
class AppController;
class UserSettings;
struct NewsState;
}  // namespace core

// The publisher's news at the bottom right of the main screen: one item at a time under a header
// that collapses the panel. It only reads the controller's news snapshot. Main thread only.
namespace ui {

// min .. max: the panel's rectangle when expanded; the header sits above it.
void drawNewsPanel(ImDrawList* dl, ImVec2 min, ImVec2 max, core::AppController& controller,
                   const std::string& languageCode, const UiLabels& labels);

// The same with the snapshot and the settings in hand; news may be null (nothing known yet). A
// body is laid out once per snapshot: a new one is a new shared object.
void drawNewsPanel(ImDrawList* dl, ImVec2 min, ImVec2 max,
                   const std::shared_ptr<const core::NewsState>& news, core::UserSettings& settings,
                   const std::string& languageCode, const UiLabels& labels);

// Back to the first item, its body scrolled to the top: for a new interface language.
void resetNewsPanel();

// The item shown, before it is clamped to the next snapshot's item count.
int newsPage();

}  // namespace ui
