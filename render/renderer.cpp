/*
 * Chooses the rendering backend at startup and returns it together with its window. OpenGL is
 * tried first unless the environment variable forces DirectX 11 on a platform that has it; DirectX
 * 11 is then the fallback. A result without a backend means that attempt failed.
 */
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <GLFW/glfw3.h>

#include "render/backend.h"
#include "render/dx11_backend.h"
#include "render/gl3_backend.h"
#include "render/gl_window.h"

namespace render {
namespace {

Renderer createOpenGlRenderer(const std::string& title, int width, int height) {
    GlWindow gl = createGlWindow(title, width, height);
    if (gl.window == nullptr) return {};
    std::unique_ptr<IBackend> backend = makeGl3Backend(gl.window, gl.glsl);
    if (backend) return {gl.window, std::move(backend)};
    // Without a backend nothing is returned that refers to this window, so it has to be destroyed
    // here.
    glfwDestroyWindow(gl.window);
    return {};
}

}  // namespace

Renderer createRenderer(const std::string& title, int width, int height) {
    // Set to anything, even empty, it skips OpenGL.
    const bool forceDx11 = std::getenv("LAUNCHER2_FORCE_DX11") != nullptr;
    if (forceDx11 && !kHasDx11) {
        std::fprintf(stderr,
                     "[render] LAUNCHER2_FORCE_DX11 ignored: DirectX11 is not available on this "
                     "platform, using OpenGL3\n");
    }
    if (!forceDx11 || !kHasDx11) {
        Renderer gl = createOpenGlRenderer(title, width, height);
        if (gl.backend) return gl;
    }
    // This is not a template, so the branch must still compile where kHasDx11 is false, and
    // createDx11Renderer needs a declaration there.
    if constexpr (kHasDx11) {
        Renderer dx = createDx11Renderer(title, width, height);
        if (dx.backend) {
            std::fprintf(stdout, "[render] backend = DirectX11 (OpenGL3 unavailable)\n");
            return dx;
        }
    }
    std::fprintf(stderr, "[render] failed to create OpenGL3 or DirectX11 backend\n");
    return {};
}

}  // namespace render
