/*
 * Decodes an icon linked into the program, its length being the distance between two symbols, and
 * hands it to GLFW.
 */
#include "ui/window_icon.h"

#include <cstdio>

#include <GLFW/glfw3.h>

extern "C" const unsigned char brevane_window_icon[];
extern "C" const unsigned char brevane_window_icon_end[];

namespace ui {

bool windowIconImage(RgbaImage& out) {
    const auto size = static_cast<std::size_t>(brevane_window_icon_end - brevane_window_icon);
    return decodeImage(brevane_window_icon, size, out);
}

void setWindowIcon(GLFWwindow* window) {
    RgbaImage image;
    if (!windowIconImage(image)) {
        std::fprintf(stderr, "[assets] embedded window icon failed to decode\n");
        return;
    }
    // Only borrows the pixels; GLFW copies them during the call, so image may go at return.
    GLFWimage icon{image.width, image.height, image.pixels.data()};
    glfwSetWindowIcon(window, 1, &icon);
}

}  // namespace ui
