#pragma once

struct GLFWwindow;

namespace ui {

// Makes the built-in 256 x 256 icon the window's only icon image.
void setWindowIcon(GLFWwindow* window);

}  // namespace ui
