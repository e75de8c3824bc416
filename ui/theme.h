#pragma once

// The launcher's one look, written into the GUI library's style. Call once after loadFonts.
namespace ui {

void applyTheme();

}  // namespace ui
