#pragma once

#include "ui/image_decode.h"

struct GLFWwindow;

namespace ui {

// Makes the built-in 256 x 256 icon the window's only icon image.
void setWindowIcon(GLFWwindow* window);

// The same icon's pixels, for the tray; false when it cannot be decoded.
bool windowIconImage(RgbaImage& out);

}  // namespace ui
