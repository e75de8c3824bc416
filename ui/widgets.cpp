/*
 * Draws buttons, rows, bars and a selector by hand on ImGui draw lists. The buttons and the row
 * first submit an invisible item at the given rectangle, read its hover and press state, then
 * paint the same place, so input and picture agree within one frame. The two bars take no input
 * and paint only into the list they are given. No state is kept here between calls: animation
 * comes from the time passed in, and the animated controls ask for another frame themselves.
 */
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "ui/draw.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/palette.h"
#include "ui/redraw.h"
#include "ui/scale.h"

namespace ui {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

ImVec2 add(ImVec2 a, ImVec2 b) {
    return ImVec2(a.x + b.x, a.y + b.y);
}

// Replaces the alpha byte instead of scaling it. Values above 255 wrap (256 becomes 0, fully
// transparent), so callers must keep alpha in range; the largest computed here is 51 + 93 = 144.
ImU32 withAlpha(ImU32 colour, unsigned alpha) {
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha & 0xFF) << IM_COL32_A_SHIFT);
}

void trackOf(ImDrawList* dl, ImVec2 pos, ImVec2 size, float rounding) {
    dl->AddRectFilled(pos, add(pos, size), 0x16FFFFFF, rounding);
}

// The colour of the flowing bar at m (0..1 along the bar) and time t.
ImU32 wave(float m, float t, ImU32 left, ImU32 right) {
    // Two sines of different length and speed drift in opposite directions, so the mix does not
    // look like one repeating stripe. Their sum spans at most -0.1 to 1.1, which is why it is
    // clamped before it serves as a mixing weight.
    float a = 0.5f + 0.42f * std::sin((1.3f * m + 0.55f * t) * kTwoPi) +
              0.18f * std::sin((2.7f * m - 0.37f * t) * kTwoPi);
    a = std::clamp(a, 0.0f, 1.0f);
    const ImVec4 base = ImGui::ColorConvertU32ToFloat4(lerpColour(left, right, a));
    const float h = 0.5f + 0.5f * std::sin((1.9f * m + 0.8f * t + 0.3f) * kTwoPi);
    // How far the colour is pulled towards white: 0.1 at the least, 0.45 at the crest. Squaring h
    // keeps the highlight narrow, since halfway up (h = 0.5) k is only about 0.19. Alpha is left
    // as it was.
    const float k = 0.35f * h * h + 0.1f;
    return ImGui::ColorConvertFloat4ToU32(ImVec4(base.x + (1.0f - base.x) * k,
                                                 base.y + (1.0f - base.y) * k,
                                                 base.z + (1.0f - base.z) * k, base.w));
}

}  // namespace

bool gradientButton(const char* id, ImVec2 pos, ImVec2 size, std::string_view label, ImFont* font,
                    ImU32 leftColour, ImU32 rightColour, bool enabled, double pulseTime) {
    const float r = scaled(8.0f);
    ImGui::SetCursorScreenPos(pos);
    bool clicked = false;
    bool hovered = false;
    bool held = false;
    // The item is submitted even when disabled, so the button keeps its id and its place in the
    // layout; clicked, hovered and held then stay false.
    if (!enabled) {
        ImGui::BeginDisabled();
        ImGui::InvisibleButton(id, size);
        ImGui::EndDisabled();
    } else {
        clicked = ImGui::InvisibleButton(id, size);
        hovered = ImGui::IsItemHovered();
        held = ImGui::IsItemActive();
    }

    float p = 0.0f;
    if (enabled && pulseTime >= 0.0) {
        // A 0.8 Hz breathing.
        p = 0.5f + 0.5f * static_cast<float>(std::sin(pulseTime * 2.0 * 3.14159265358979 * 0.8));
        // p depends on the clock alone, so the breathing would stop between input events if no
        // further frame were drawn.
        requestRedraw();
    }

    // One tint is chosen, in order of priority: disabled, held, hovered, breathing. Held comes
    // before hovered because a pressed button is normally hovered too. The breathing tint gives
    // way to both, but the glow below still follows p.
    ImU32 left = leftColour;
    ImU32 right = rightColour;
    if (!enabled) {
        left = colour::DisabledLeft;
        right = colour::DisabledRight;
    } else if (held) {
        left = lerpColour(left, 0xFF000000, 0.12f);
        right = lerpColour(right, 0xFF000000, 0.12f);
    } else if (hovered) {
        left = lerpColour(left, 0xFFFFFFFF, 0.1f);
        right = lerpColour(right, 0xFFFFFFFF, 0.1f);
    } else if (p > 0.0f) {
        left = lerpColour(left, 0xFFFFFFFF, 0.07f * p);
        right = lerpColour(right, 0xFFFFFFFF, 0.07f * p);
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max = add(pos, size);
    if (enabled) {
        // The glow reaches 2 pixels out with alpha 51 at rest, and a further 4 scaled pixels with
        // alpha 144 at the top of a breath. Adding g to the corner radius keeps its curve parallel
        // to the button's.
        const float g = scaled(4.0f) * p + 2.0f;
        dl->AddRectFilled(ImVec2(pos.x - g, pos.y - g), ImVec2(max.x + g, max.y + g),
                          withAlpha(rightColour, 51 + static_cast<unsigned>(93.0f * p)), r + g);
    }
    dl->PushClipRect(pos, max, true);
    horizontalGradient(dl, pos, max, left, right);
    dl->PopClipRect();
    dl->AddRect(pos, max, enabled ? 0x28FFFFFF : 0x10FFFFFF, r, 0, 1.0f);
    drawTextCentred(dl, font, pos, size, enabled ? colour::LabelOnColour : colour::DisabledLabel,
                    label);
    return clicked && enabled;
}

bool iconButton(const char* id, ImVec2 pos, ImVec2 size, char32_t icon, ImFont* font, ImU32 colour,
                float iconSize, ImU32 hoverFill) {
    ImGui::SetCursorScreenPos(pos);
    const bool clicked = ImGui::InvisibleButton(id, size);
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) {
        dl->AddRectFilled(pos, add(pos, size), hoverFill != 0 ? hoverFill : 0x18FFFFFF,
                          scaled(8.0f));
    }
    // The size is settled before the face is picked, because fontAt takes it and the same px must
    // be used for measuring and drawing; otherwise the glyph would sit off centre.
    const float px = iconSize > 0.0f ? iconSize : scaled(18.0f);
    ImFont* face = fontAt(font, px);
    const std::string glyph = icon::utf8(icon);
    ImVec2 extent(0.0f, 0.0f);
    if (face != nullptr) {
        extent = face->CalcTextSizeA(px, FLT_MAX, 0.0f, glyph.data(), glyph.data() + glyph.size());
    }
    // GetColorU32 multiplies by the style alpha, which fades the icon inside a disabled block.
    const ImU32 tint = ImGui::GetColorU32(hovered ? colour::White : colour);
    dl->AddText(face, px,
                ImVec2(pos.x + (size.x - extent.x) * 0.5f, pos.y + (size.y - extent.y) * 0.5f),
                tint, glyph.data(), glyph.data() + glyph.size());
    return clicked;
}

bool navRow(const char* id, ImVec2 pos, ImVec2 size, char32_t icon, std::string_view label,
            ImFont* font) {
    ImGui::SetCursorScreenPos(pos);
    const bool clicked = ImGui::InvisibleButton(id, size);
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) {
        // The highlight starts 8 scaled pixels left of the hit area, so the icon is not flush with
        // its edge. The pointer over that extra strip does not count as hovering.
        dl->AddRectFilled(ImVec2(pos.x - scaled(8.0f), pos.y), add(pos, size), 0x14FFFFFF,
                          scaled(6.0f));
    }
    // The row height is split around the font size to centre both texts; without a font the
    // current ImGui size stands in.
    const float fontSize = font != nullptr ? font->FontSize : ImGui::GetFontSize();
    const float y = pos.y + (size.y - fontSize) * 0.5f;
    const ImU32 tint = hovered ? colour::White : colour::MutedText;
    drawText(dl, font, ImVec2(pos.x, y), tint, icon::utf8(icon));
    drawText(dl, font, ImVec2(pos.x + scaled(30.0f), y), tint, label);
    return clicked;
}

void progressBar(ImDrawList* dl, ImVec2 pos, ImVec2 size, float fraction, ImU32 leftColour,
                 ImU32 rightColour) {
    const float r = size.y * 0.5f;
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    trackOf(dl, pos, size, r);
    // Written as a negation so that a NaN fraction, which passes through the clamp unchanged, also
    // stops here with just the empty track drawn.
    if (!(f > 0.001f)) return;
    const float e = pos.x + size.x * f;
    dl->AddRectFilled(ImVec2(pos.x, pos.y - 1.0f), ImVec2(e, pos.y + size.y + 2.0f),
                      withAlpha(rightColour, 0x33), r);
    // The gradient is laid over the full width and clipped to the filled part, so a point on the
    // bar keeps its colour as the fill advances. At 0.5 the fill ends on the midpoint between the
    // two colours, not on rightColour.
    dl->PushClipRect(pos, ImVec2(e, pos.y + size.y), true);
    horizontalGradient(dl, pos, add(pos, size), leftColour, rightColour);
    dl->PopClipRect();
    dl->AddLine(ImVec2(pos.x + r / 2.0f, pos.y + 1.0f), ImVec2(e - r / 2.0f, pos.y + 2.0f),
                0x3CFFFFFF, 1.0f);
}

void flowingProgressBar(ImDrawList* dl, ImVec2 pos, ImVec2 size, double time, ImU32 leftColour,
                        ImU32 rightColour) {
    requestRedraw();
    const float r = size.y * 0.5f;
    const float t = static_cast<float>(time);
    trackOf(dl, pos, size, r);
    // Swings between 0 and 1 at 0.6 Hz, taking the glow's alpha from 34 to 58.
    const float glow = 0.5f + 0.5f * std::sin(t * kTwoPi * 0.6f);
    dl->AddRectFilled(ImVec2(pos.x, pos.y - 1.0f), ImVec2(pos.x + size.x, pos.y + size.y + 2.0f),
                      withAlpha(rightColour, static_cast<unsigned>(34.0f + 24.0f * glow)), r);
    const ImVec2 max = add(pos, size);
    dl->PushClipRect(pos, max, true);
    constexpr int kSlices = 40;
    // Each slice blends linearly between the wave's colours at its two edges. Neighbours share an
    // edge position and hence its colour, so the joins do not show; fewer slices would flatten the
    // shorter ripples.
    for (int i = 1; i <= kSlices; ++i) {
        const float m0 = static_cast<float>(i - 1) / kSlices;
        const float m1 = static_cast<float>(i) / kSlices;
        horizontalGradient(dl, ImVec2(pos.x + size.x * m0, pos.y),
                           ImVec2(pos.x + size.x * m1, max.y), wave(m0, t, leftColour, rightColour),
                           wave(m1, t, leftColour, rightColour));
    }
    dl->PopClipRect();
}

bool variantCombo(const char* id, ImVec2 pos, float width, const std::vector<std::string>& labels,
                  std::string& current) {
    ImGui::SetCursorScreenPos(pos);
    ImGui::SetNextItemWidth(width);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0xFF1F1A1A);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0xFF2B2424);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0xFF2B2424);
    ImGui::PushStyleColor(ImGuiCol_Border, 0x1EFFFFFF);
    ImGui::PushStyleColor(ImGuiCol_Header, 0x33C0D42B);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, 0x55C0D42B);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(scaled(12.0f), scaled(10.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(scaled(8.0f), scaled(6.0f)));
    // Must be read while the taller frame padding is still pushed: the chevron is centred with it
    // after the pops, when GetFrameHeight would give the ordinary height.
    const float frameHeight = ImGui::GetFrameHeight();

    bool changed = false;
    if (ImGui::BeginCombo(id, current.c_str(), ImGuiComboFlags_NoArrowButton)) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(scaled(8.0f), scaled(4.0f)));
        for (const std::string& label : labels) {
            const bool selected = label == current;
            // Picking the label already shown closes the list without reporting a change. current
            // is also the preview text and need not be among labels; in that case no row is
            // marked.
            if (ImGui::Selectable(label.c_str(), selected) && !selected) {
                current = label;
                changed = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::PopStyleVar();
        ImGui::EndCombo();
    }
    // These counts must match the pushes above, which happen whether or not the list is open.
    // ItemSpacing is popped separately, inside the popup, before EndCombo.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(6);

    const std::string chevron = icon::utf8(icon::ChevronDown);
    const ImVec2 extent = measureText(FontBody, chevron);
    drawText(
        ImGui::GetWindowDrawList(), FontBody,
        ImVec2(pos.x + width - scaled(18.0f) - extent.x, pos.y + (frameHeight - extent.y) * 0.5f),
        colour::MutedText, chevron);
    return changed;
}

}  // namespace ui
