#pragma once

#include <imgui.h>

struct GLFWwindow;

// The full-window root that both screens draw into, and the title strip on top of it.
namespace ui {

struct RootFrame {
    ImDrawList* dl = nullptr;
    ImVec2 min;   // m, the window's top-left corner
    ImVec2 max;   // M, its bottom-right corner
    ImVec2 size;  // W x H
};

// Opens "##root" over the main viewport; close it with ImGui::End().
RootFrame beginRootWindow();

// The strip with the title, the drag area and the minimise and close buttons. Drawn last, so it
// lies over everything else.
void drawTitleBar(const RootFrame& root, GLFWwindow* window);

}  // namespace ui
