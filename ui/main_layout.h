#pragma once

#include <imgui.h>

// Where the main screen's parts go, from the window rectangle and the interface scale.
namespace ui {

struct MainLayout {
    ImVec2 min, max;  // the window, m .. M
    ImVec2 mainPos, mainSize;
    ImVec2 settingsPos, settingsSize;
    ImVec2 installPos, installSize;  // the launcher install button
    bool showVariants = false;       // two or more client variants
    ImVec2 variantPos;
    float variantWidth = 0;
    // The status and progress block: left edge, width and the line it stands on.
    float statusX = 0, statusWidth = 0, statusBase = 0;
    ImVec2 newsMin, newsMax;
    float linkPanelX = 0;  // left edge of the link panel
};

MainLayout computeMainLayout(ImVec2 min, ImVec2 max, int variantCount);

}  // namespace ui
