#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct GLFWwindow;

namespace render {

// The renderer the frame loop drives. All calls happen on the main thread.
class IBackend {
  public:
    virtual ~IBackend() = default;

    // Starts a frame in the GUI library's renderer and platform bindings; call before
    // ImGui::NewFrame.
    virtual void newFrame() = 0;

    // Clears the framebuffer with the colour, draws the GUI library's draw data and presents;
    // call after ImGui::Render.
    virtual void render(float r, float g, float b, float a) = 0;

    // Uploads tightly packed 8-bit RGBA pixels (width * height * 4 bytes). Returns an id that
    // the GUI library's image calls accept, or 0 on failure.
    virtual std::uint64_t createTexture(const unsigned char* rgba, int width, int height) = 0;

    // Releases a texture made by createTexture; 0 is ignored.
    virtual void destroyTexture(std::uint64_t texture) = 0;

    // Shuts the GUI library's bindings down; call once before destroying the backend.
    virtual void shutdown() = 0;
};

struct Renderer {
    GLFWwindow* window = nullptr;
    std::unique_ptr<IBackend> backend;
};

// Creates the (hidden, borderless, fixed-size) window with a working backend: OpenGL through
// the context ladder, else Direct3D 11 where the system has it (first when LAUNCHER2_FORCE_DX11
// is set). Both members are null when nothing could be created. Needs glfwInit and a GUI
// context.
Renderer createRenderer(const std::string& title, int width, int height);

}  // namespace render
