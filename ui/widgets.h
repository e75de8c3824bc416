#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

// The launcher's own controls: drawn with the current window's draw list over invisible
// hit-test items, so hover, press and focus come from the GUI library's state for the id.
// Positions are absolute screen pixels, colours packed 32-bit values. Main thread only.
namespace ui {

// The call-to-action button. pulseTime: the GUI clock in seconds for a breathing button (which
// keeps the frame loop drawing), -1 for a still one. A disabled button is grey whatever the
// colours. True on the frame the enabled button is clicked.
bool gradientButton(const char* id, ImVec2 pos, ImVec2 size, std::string_view label, ImFont* font,
                    ImU32 leftColour, ImU32 rightColour, bool enabled, double pulseTime);

// An icon centred in a hover-highlighted square. iconSize <= 0 means 18*s; hoverFill 0 means a
// faint white. Drawn faded and inert inside ImGui::BeginDisabled.
bool iconButton(const char* id, ImVec2 pos, ImVec2 size, char32_t icon, ImFont* font, ImU32 colour,
                float iconSize, ImU32 hoverFill);

// One row of the link panel: icon, then the label 30*s to its right.
bool navRow(const char* id, ImVec2 pos, ImVec2 size, char32_t icon, std::string_view label,
            ImFont* font);

// A rounded bar filled to fraction (clamped to 0..1) with a gradient spanning the whole bar.
void progressBar(ImDrawList* dl, ImVec2 pos, ImVec2 size, float fraction, ImU32 leftColour,
                 ImU32 rightColour);

// An indeterminate bar whose colours flow with time (seconds); keeps the frame loop drawing.
void flowingProgressBar(ImDrawList* dl, ImVec2 pos, ImVec2 size, double time, ImU32 leftColour,
                        ImU32 rightColour);

// The client-variant selector. True when the user picked a label other than current, which then
// holds it.
bool variantCombo(const char* id, ImVec2 pos, float width, const std::vector<std::string>& labels,
                  std::string& current);

}  // namespace ui
