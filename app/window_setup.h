#pragma once

struct GLFWwindow;

namespace app {

// The primary monitor's horizontal content scale, or 1 without a monitor or a usable value.
float primaryMonitorScale();

// Shrinks the window to the primary monitor's video mode less a margin and centres it there.
void placeWindow(GLFWwindow* window);

}  // namespace app
