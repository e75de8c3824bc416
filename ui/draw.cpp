#include "ui/draw.h"

#include <string>

#include "ui/text_fit.h"

namespace ui {
namespace {

// The draw list's AddText needs a font; a null handle draws with the current one.
void addText(ImDrawList* dl, ImFont* font, ImVec2 pos, ImU32 colour, std::string_view text) {
    const float size = font != nullptr ? font->FontSize : 0.0f;
    dl->AddText(font, size, pos, colour, text.data(), text.data() + text.size());
}

}  // namespace

ImU32 lerpColour(ImU32 a, ImU32 b, float t) {
    const ImVec4 x = ImGui::ColorConvertU32ToFloat4(a);
    const ImVec4 y = ImGui::ColorConvertU32ToFloat4(b);
    return ImGui::ColorConvertFloat4ToU32(ImVec4(x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t,
                                                 x.z + (y.z - x.z) * t, x.w + (y.w - x.w) * t));
}

void horizontalGradient(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 left, ImU32 right) {
    dl->AddRectFilledMultiColor(min, max, left, right, right, left);
}

void verticalGradient(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 top, ImU32 bottom) {
    dl->AddRectFilledMultiColor(min, max, top, top, bottom, bottom);
}

void roundedPanel(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding, ImU32 fill,
                  ImU32 border) {
    dl->AddRectFilled(min, max, fill, rounding);
    if (border != 0) dl->AddRect(min, max, border, rounding, 0, 1.0f);
}

ImVec2 measureText(ImFont* font, std::string_view text) {
    if (font == nullptr) return ImVec2(0.0f, 0.0f);
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(),
                               text.data() + text.size());
}

void drawText(ImDrawList* dl, ImFont* font, ImVec2 pos, ImU32 colour, std::string_view text) {
    addText(dl, font, pos, colour, text);
}

void drawTextCentred(ImDrawList* dl, ImFont* font, ImVec2 pos, ImVec2 size, ImU32 colour,
                     std::string_view text) {
    const ImVec2 t = measureText(font, text);
    addText(dl, font, ImVec2(pos.x + (size.x - t.x) * 0.5f, pos.y + (size.y - t.y) * 0.5f), colour,
            text);
}

void drawTextEllipsized(ImDrawList* dl, ImFont* font, ImVec2 pos, float maxWidth, ImU32 colour,
                        std::string_view text) {
    const std::string shown =
        ellipsize(text, maxWidth, [font](std::string_view s) { return measureText(font, s).x; });
    addText(dl, font, pos, colour, shown);
}

}  // namespace ui
