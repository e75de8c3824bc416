#pragma once

#include <string>

#include "render/backend.h"

namespace render {

// Direct3D 11 is Windows' own; elsewhere the renderer has OpenGL only.
#if defined(_WIN32)
inline constexpr bool kHasDx11 = true;
#else
inline constexpr bool kHasDx11 = false;
#endif

// A (hidden, borderless, fixed-size) window without an OpenGL context and a Direct3D 11 backend
// drawing into it: the hardware device, else the WARP software device. Both null on failure.
// Defined on Windows only.
Renderer createDx11Renderer(const std::string& title, int width, int height);

}  // namespace render
