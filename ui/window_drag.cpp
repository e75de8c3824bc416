#include "ui/window_drag.h"

#include <cmath>

#include <GLFW/glfw3.h>
#if defined(_WIN32)
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#endif

#include "platform/window_move.h"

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
// The system moved the window in its own loop; nothing is left to follow.
bool gSystemMoved = false;

void* nativeWindow(GLFWwindow* window) {
#if defined(_WIN32)
    return glfwGetWin32Window(window);
#else
    (void)window;
    return nullptr;
#endif
}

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
    int wx = 0, wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    gSystemMoved = platform::runSystemWindowMove(nativeWindow(window),
                                                 wx + static_cast<int>(std::lround(gGrab.x)),
                                                 wy + static_cast<int>(std::lround(gGrab.y)));
}

void followWindowDrag(GLFWwindow* window) {
    if (window == nullptr || gSystemMoved) return;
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
