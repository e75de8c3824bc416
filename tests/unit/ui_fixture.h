#pragma once

#include <functional>

#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/fonts.h"
#include "ui/scale.h"
#include "ui/theme.h"

namespace testsupport {

// A GUI context with the launcher's fonts and theme, its atlas built on the CPU, and a fake
// 1280 x 720 display: frames run without a window or renderer.
class UiContext {
  public:
    explicit UiContext(float scale = 1.0f) {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.DeltaTime = 1.0f / 60.0f;
        ui::setUiScale(scale);
        ui::loadFonts();
        ui::applyTheme();
    }
    ~UiContext() {
        ImGui::DestroyContext(context_);
        ui::setUiScale(1.0f);
    }
    UiContext(const UiContext&) = delete;
    UiContext& operator=(const UiContext&) = delete;

    // One frame with body run inside a full-display window; returns that window's draw list
    // as it was at the end of the body (valid until the next frame).
    ImDrawList* frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##test", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBackground);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        body();
        ImGui::End();
        ImGui::Render();
        return dl;
    }

    void mouse(ImVec2 pos, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        io.MouseDown[0] = down;
    }

    // Hovers, presses and releases at pos over three frames, then moves the pointer away.
    void click(ImVec2 pos, const std::function<void()>& body) {
        for (bool down : {false, true, false}) {
            mouse(pos, down);
            frame(body);
        }
        mouse(ImVec2(0.0f, 0.0f), false);
    }

    // One hoverable item under a vertical line: its id, its extent and whether it is disabled.
    struct Row {
        ImGuiID id = 0;
        float top = 0.0f, bottom = 0.0f;
        bool disabled = false;
        float centre() const { return (top + bottom) * 0.5f; }
    };

    // The items that the pointer finds moving down the line x from top to bottom, one frame of
    // body per pixel, in screen order.
    std::vector<Row> rowsUnder(float x, float top, float bottom,
                               const std::function<void()>& body) {
        std::vector<Row> rows;
        for (float y = top; y < bottom; y += 1.0f) {
            mouse(ImVec2(x, y), false);
            frame(body);
            const ImGuiID id = GImGui->HoveredId;
            if (id == 0) continue;
            if (!rows.empty() && rows.back().id == id) {
                rows.back().bottom = y + 1.0f;
            } else {
                rows.push_back({id, y, y + 1.0f, GImGui->HoveredIdDisabled});
            }
        }
        mouse(ImVec2(0.0f, 0.0f), false);
        return rows;
    }

  private:
    ImGuiContext* context_;
};

// The popup open at depth (0: the outermost), or null.
inline ImGuiWindow* openPopup(int depth = 0) {
    ImGuiContext& g = *GImGui;
    if (depth >= g.OpenPopupStack.Size) return nullptr;
    ImGuiWindow* w = g.OpenPopupStack[depth].Window;
    return w != nullptr && w->Active ? w : nullptr;
}

}  // namespace testsupport
