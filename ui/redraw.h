#pragma once

// The frame loop's animation flag: a widget that moves on its own calls requestRedraw in every
// frame it is drawn, and the loop keeps rendering while takeRedrawRequest returns true.
// Main thread only.
namespace ui {

void requestRedraw();

// Returns the flag and clears it.
bool takeRedrawRequest();

}  // namespace ui
