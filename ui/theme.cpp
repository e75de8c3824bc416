/*
 * Sets the global ImGui style's metrics and colours in one pass. Padding, spacing and rounding are
 * constants times the UI scale at the time of the call, not multiples of the present style, so a
 * repeated call does not compound the scale; border widths stay at one pixel or none. Style
 * entries left out here keep the values they had.
 */
#include "ui/theme.h"

#include <imgui.h>

#include "ui/scale.h"

namespace ui {
namespace {

// With ImGui's default packing the bytes read alpha, blue, green, red from the top: 0xFFC0D42B is
// opaque with red 0x2B, green 0xD4 and blue 0xC0, a turquoise.
ImVec4 packed(ImU32 c) {
    return ImGui::ColorConvertU32ToFloat4(c);
}
ImVec4 white(float alpha) {
    return ImVec4(1.0f, 1.0f, 1.0f, alpha);
}

}  // namespace

void applyTheme() {
    ImGuiStyle& style = ImGui::GetStyle();
    const float s = uiScale();

    style.WindowPadding = ImVec2(0.0f, 0.0f);
    style.WindowRounding = 0.0f;
    style.WindowBorderSize = 0.0f;
    style.ChildRounding = 10.0f * s;
    style.PopupRounding = 8.0f * s;
    style.PopupBorderSize = 1.0f;
    style.FramePadding = ImVec2(10.0f * s, 6.0f * s);
    style.FrameRounding = 6.0f * s;
    style.FrameBorderSize = 0.0f;
    style.ItemSpacing = ImVec2(8.0f * s, 8.0f * s);
    style.ScrollbarSize = 10.0f * s;
    style.ScrollbarRounding = 8.0f * s;
    style.GrabRounding = 6.0f * s;

    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = packed(0xFFFFFFFF);
    c[ImGuiCol_TextDisabled] = packed(0xFF9A9A9A);
    c[ImGuiCol_WindowBg] = packed(0xFF0B0B0B);
    c[ImGuiCol_ChildBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    c[ImGuiCol_PopupBg] = packed(0xFF151515);
    c[ImGuiCol_Border] = white(0.08f);
    c[ImGuiCol_FrameBg] = white(0.06f);
    c[ImGuiCol_FrameBgHovered] = white(0.10f);
    c[ImGuiCol_FrameBgActive] = white(0.14f);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    c[ImGuiCol_ScrollbarGrab] = white(0.16f);
    c[ImGuiCol_ScrollbarGrabHovered] = white(0.24f);
    c[ImGuiCol_CheckMark] = packed(0xFFC0D42B);
    c[ImGuiCol_SliderGrab] = packed(0xFFC0D42B);
    c[ImGuiCol_SliderGrabActive] = packed(0xFF9AA91F);
    c[ImGuiCol_Button] = white(0.08f);
    c[ImGuiCol_ButtonHovered] = white(0.14f);
    c[ImGuiCol_ButtonActive] = white(0.20f);
    c[ImGuiCol_Header] = white(0.08f);
    c[ImGuiCol_HeaderHovered] = white(0.14f);
    c[ImGuiCol_HeaderActive] = white(0.20f);
    c[ImGuiCol_Separator] = white(0.10f);
}

}  // namespace ui
