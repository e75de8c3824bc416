#pragma once

#include <string>

struct GLFWwindow;

namespace render {

struct GlWindow {
    GLFWwindow* window = nullptr;  // context current on the calling thread
    std::string glsl;              // the GLSL version line for the OpenGL binding
};

// Walks the OpenGL context ladder and returns the first (hidden, borderless, fixed-size) window
// whose context is good enough, or no window.
GlWindow createGlWindow(const std::string& title, int width, int height);

}  // namespace render
