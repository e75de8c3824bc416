#include "ui/root_frame.h"

#include <GLFW/glfw3.h>

#include "ui/draw.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/palette.h"
#include "ui/scale.h"
#include "ui/widgets.h"
#include "ui/window_drag.h"

namespace ui {

RootFrame beginRootWindow() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(viewport->Size);
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
        ImGuiWindowFlags_NoNavFocus;
    ImGui::Begin("##root", nullptr, flags);
    RootFrame root;
    root.dl = ImGui::GetWindowDrawList();
    root.min = ImGui::GetWindowPos();
    root.size = ImGui::GetWindowSize();
    root.max = ImVec2(root.min.x + root.size.x, root.min.y + root.size.y);
    return root;
}

void drawTitleBar(const RootFrame& root, GLFWwindow* window) {
    const float h = scaled(32.0f);
    const ImVec2 m = root.min;
    const ImVec2 M = root.max;
    verticalGradient(root.dl, m, ImVec2(M.x, m.y + h), 0xFA000000, 0x8C000000);

    ImGui::SetCursorScreenPos(m);
    ImGui::InvisibleButton("##dragTitle", ImVec2(M.x - 2.0f * h - m.x, h));
    if (ImGui::IsItemActivated()) beginWindowDrag(window);
    if (ImGui::IsItemActive()) followWindowDrag(window);

    const float textHeight = measureText(FontBody, "BREVANE LAUNCHER").y;
    drawText(root.dl, FontBody, ImVec2(m.x + scaled(12.0f), m.y + (h - textHeight) * 0.5f),
             colour::MutedText, "BREVANE LAUNCHER");

    if (iconButton("##min", ImVec2(M.x - 2.0f * h, m.y), ImVec2(h, h), icon::WindowMinimize,
                   FontBody, colour::White, scaled(12.0f), 0)) {
        glfwIconifyWindow(window);
    }
    if (iconButton("##close", ImVec2(M.x - h, m.y), ImVec2(h, h), icon::Xmark, FontBody,
                   colour::White, scaled(14.0f), 0xC05555E0)) {
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
}

}  // namespace ui
