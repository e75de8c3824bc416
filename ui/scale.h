#pragma once

// The one interface scale: every length of the interface is a design pixel value (at scale 1 the
// window is 1280 x 720) multiplied by it. Main thread only.
namespace ui {

// Stores x when it is a positive finite number, else 1.0.
void setUiScale(float x);
float uiScale();
inline float scaled(float v) {
    return v * uiScale();
}

}  // namespace ui
