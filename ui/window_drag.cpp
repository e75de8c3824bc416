#include "ui/window_drag.h"

#include <cmath>

#include <GLFW/glfw3.h>

namespace ui {
namespace {

struct Point {
    double x = 0.0;  // window coordinates
    double y = 0.0;
};

Point gGrab;
// Where the pointer last was while the left button was up, from the window's events in order.
// On a busy machine the frame that sees a press can come after the pointer moved on; the
// pointer's live position would then grab the wrong point and the drag would lag behind.
Point gBeforePress;
bool gTracked = false;

void onCursorPos(GLFWwindow* window, double x, double y) {
    if (glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_RELEASE) gBeforePress = {x, y};
}

}  // namespace

void trackWindowDragPointer(GLFWwindow* window) {
    if (window == nullptr) return;
    glfwGetCursorPos(window, &gBeforePress.x, &gBeforePress.y);
    // The GUI library's GLFW binding installs no cursor callback of its own in this version.
    glfwSetCursorPosCallback(window, onCursorPos);
    gTracked = true;
}

void beginWindowDrag(GLFWwindow* window) {
    if (window == nullptr) return;
    if (gTracked) {
        gGrab = gBeforePress;
    } else {
        glfwGetCursorPos(window, &gGrab.x, &gGrab.y);
    }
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
