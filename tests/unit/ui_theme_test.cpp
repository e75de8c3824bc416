/*
 * Checks the ImGui style that building a UiContext leaves in place: sizes at scale 1.5, colours at
 * the default scale. Each test builds its context first, because ImGui::GetStyle() reads the
 * current one.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "tests/unit/ui_fixture.h"

namespace {

ImU32 packed(ImGuiCol c) {
    return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[c]);
}

TEST(ApplyTheme, SizesScaleExceptThePopupBorder) {
    testsupport::UiContext ui(1.5f);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Scaled sizes are the base times 1.5, so 15 stands for 10 and the 9 below for 6.
    EXPECT_EQ(style.FramePadding.x, 15.0f);
    EXPECT_EQ(style.FramePadding.y, 9.0f);
    EXPECT_EQ(style.ItemSpacing.x, 12.0f);
    EXPECT_EQ(style.ChildRounding, 15.0f);
    EXPECT_EQ(style.ScrollbarSize, 15.0f);
    EXPECT_EQ(style.PopupBorderSize, 1.0f);
    EXPECT_EQ(style.WindowPadding.x, 0.0f);
    EXPECT_EQ(style.WindowBorderSize, 0.0f);
}

TEST(ApplyTheme, Palette) {
    testsupport::UiContext ui;
    EXPECT_EQ(packed(ImGuiCol_WindowBg), 0xFF0B0B0Bu);
    EXPECT_EQ(packed(ImGuiCol_PopupBg), 0xFF151515u);
    // Packed colours run alpha, blue, green, red from the top byte: this is red 0x2B, green 0xD4,
    // blue 0xC0.
    EXPECT_EQ(packed(ImGuiCol_CheckMark), 0xFFC0D42Bu);
    EXPECT_EQ(packed(ImGuiCol_SliderGrabActive), 0xFF9AA91Fu);
    EXPECT_EQ(packed(ImGuiCol_TextDisabled), 0xFF9A9A9Au);
    EXPECT_EQ(packed(ImGuiCol_ChildBg), 0x00000000u);
    EXPECT_EQ(packed(ImGuiCol_ScrollbarBg), 0x00000000u);
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_ButtonActive].w, 0.20f);
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_Border].x, 1.0f);
}

}  // namespace
