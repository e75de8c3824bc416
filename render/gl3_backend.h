#pragma once

#include <memory>
#include <string>

#include "render/backend.h"

namespace render {

// Initialises the GUI library's GLFW and OpenGL 3 bindings for the window (its context current)
// and returns the backend, or null when the OpenGL binding cannot start.
std::unique_ptr<IBackend> makeGl3Backend(GLFWwindow* window, const std::string& glsl);

}  // namespace render
