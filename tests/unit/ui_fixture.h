#pragma once

#include <functional>

#include <gtest/gtest.h>
#include <imgui.h>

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

  private:
    ImGuiContext* context_;
};

}  // namespace testsupport
