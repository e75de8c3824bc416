#pragma once

struct ImFont;

// The four interface fonts, each a Montserrat face with the Font Awesome solid and brands icons
// merged in. Valid for the life of the GUI context after loadFonts.
namespace ui {

extern ImFont* FontBody;     // Regular 16*s, icons 14*s
extern ImFont* FontBold;     // ExtraBold 16*s, icons 14*s
extern ImFont* FontHeading;  // ExtraBold 20*s, icons 16*s
extern ImFont* FontLarge;    // ExtraBold 28*s, icons 22*s

// Clears the atlas, adds the four handles and the extra sizes below and builds the atlas on the
// CPU. Reads uiScale() once. When the atlas cannot be built every handle is the library's
// default font. Call after setUiScale and before the renderer uploads the atlas.
void loadFonts();

// The font atlas holds fixed sizes only, so every size the interface draws a handle at besides
// its own is baked as well: FontBody at 12*s and 14*s (title-bar and news icons) and
// FontHeading at 30*s (settings gear). Each is the whole handle scaled, icons included.
//
// Returns the baked face of handle whose size is nearest to size (the handle itself for its own
// size); draw it at `size` so the result matches the request even when no face was baked for
// it. Null for a null handle.
ImFont* fontAt(ImFont* handle, float size);

}  // namespace ui
