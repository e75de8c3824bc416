#include "app/window_setup.h"

#include <algorithm>

#include <GLFW/glfw3.h>

namespace app {
namespace {

constexpr int kScreenMargin = 40;

}  // namespace

float primaryMonitorScale() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (monitor == nullptr) return 1.0f;
    float x = 1.0f, y = 1.0f;
    glfwGetMonitorContentScale(monitor, &x, &y);
    return x > 0.0f ? x : 1.0f;
}

void placeWindow(GLFWwindow* window) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (monitor == nullptr) return;
    int mx = 0, my = 0;
    glfwGetMonitorPos(monitor, &mx, &my);
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    int w = 0, h = 0;
    glfwGetWindowSize(window, &w, &h);
    if (mode == nullptr || w <= 0 || h <= 0) return;
    w = std::min(w, mode->width - kScreenMargin);
    h = std::min(h, mode->height - kScreenMargin);
    glfwSetWindowSize(window, w, h);
    glfwSetWindowPos(window, mx + (mode->width - w) / 2, my + (mode->height - h) / 2);
}

}  // namespace app
