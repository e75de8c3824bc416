#include "ui/window_drag.h"

#include <cmath>

#include <GLFW/glfw3.h>

namespace ui {
namespace {

struct Grab {
    double x = 0.0;  // window coordinates of the grabbed point
    double y = 0.0;
};

Grab gGrab;

}  // namespace

void beginWindowDrag(GLFWwindow* window) {
    if (window == nullptr) return;
    glfwGetCursorPos(window, &gGrab.x, &gGrab.y);
}

void followWindowDrag(GLFWwindow* window) {
    if (window == nullptr) return;
    double cx = 0.0, cy = 0.0;
    glfwGetCursorPos(window, &cx, &cy);
    const int dx = static_cast<int>(std::lround(cx - gGrab.x));
    const int dy = static_cast<int>(std::lround(cy - gGrab.y));
    if (dx == 0 && dy == 0) return;
    int wx = 0, wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    glfwSetWindowPos(window, wx + dx, wy + dy);
}

}  // namespace ui
