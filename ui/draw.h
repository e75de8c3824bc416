#pragma once

#include <cstdint>
#include <string_view>

#include <imgui.h>

// Drawing helpers on a draw list. Positions are absolute screen pixels, colours packed 32-bit
// values (ui/palette.h). Text helpers draw a font at its own size.
namespace ui {

// Each of R, G, B, A blended from a to b by t.
ImU32 lerpColour(ImU32 a, ImU32 b, float t);

void horizontalGradient(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 left, ImU32 right);
void verticalGradient(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 top, ImU32 bottom);

// A filled rounded rectangle with, when border is not 0, a 1-pixel outline in that colour.
void roundedPanel(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding, ImU32 fill, ImU32 border);

// Width and height of the text in the font at its own size; zero for a null font.
ImVec2 measureText(ImFont* font, std::string_view text);

// Text with its top-left corner at pos.
void drawText(ImDrawList* dl, ImFont* font, ImVec2 pos, ImU32 colour, std::string_view text);

// Text centred in the rectangle pos .. pos + size.
void drawTextCentred(ImDrawList* dl, ImFont* font, ImVec2 pos, ImVec2 size, ImU32 colour,
                     std::string_view text);

// Text at pos, shortened after a whole character and ended with U+2026 to fit maxWidth.
void drawTextEllipsized(ImDrawList* dl, ImFont* font, ImVec2 pos, float maxWidth, ImU32 colour,
                        std::string_view text);

// A renderer texture id (render::IBackend::createTexture) as the GUI library takes it.
inline ImTextureID textureRef(std::uint64_t id) {
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
}

}  // namespace ui
