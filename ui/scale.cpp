#include "ui/scale.h"

#include <cmath>

namespace ui {
namespace {
float gScale = 1.0f;
}

// An infinite scale would make every window size and length meaningless, so it counts as
// missing like zero, a negative value or NaN.
void setUiScale(float x) {
    gScale = (x > 0.0f && std::isfinite(x)) ? x : 1.0f;
}

float uiScale() {
    return gScale;
}

}  // namespace ui
