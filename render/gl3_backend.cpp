/*
 * Draws the GUI library's output with OpenGL and swaps the window's buffers. makeGl3Backend starts
 * both ImGui bindings before it builds the backend, so an existing backend has both running, and
 * its shutdown stops both. OpenGL acts on the calling thread's current context, so the window's
 * context must be current for the drawing and texture calls.
 */
#include "render/gl3_backend.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

// Windows' own GL header stops at OpenGL 1.1; the value is the same everywhere.
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace render {
namespace {

class GL3Backend final : public IBackend {
  public:
    explicit GL3Backend(GLFWwindow* window) : window_(window) {}

    void newFrame() override {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
    }

    void render(float r, float g, float b, float a) override {
        int w = 0;
        int h = 0;
        glfwGetFramebufferSize(window_, &w, &h);
        // Set from the framebuffer size each frame, so a change of size needs no further handling.
        glViewport(0, 0, w, h);
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window_);
    }

    std::uint64_t createTexture(const unsigned char* rgba, int width, int height) override {
        if (rgba == nullptr || width <= 0 || height <= 0) return 0;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Overrides any alignment left by other code: rows are width * 4 bytes without padding.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Clears errors left by earlier calls, so that the check below reports only the upload.
        while (glGetError() != GL_NO_ERROR) {
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &texture);
            return 0;
        }
        return texture;
    }

    void destroyTexture(std::uint64_t texture) override {
        if (texture == 0) return;
        const GLuint name = static_cast<GLuint>(texture);
        glDeleteTextures(1, &name);
    }

    // There is no destructor to do this, so the owner must call it while the window exists.
    void shutdown() override {
        if (shutDown_) return;
        shutDown_ = true;
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
    }

  private:
    GLFWwindow* window_;
    bool shutDown_ = false;
};

}  // namespace

std::unique_ptr<IBackend> makeGl3Backend(GLFWwindow* window, const std::string& glsl) {
    if (!ImGui_ImplGlfw_InitForOpenGL(window, true)) return nullptr;
    if (!ImGui_ImplOpenGL3_Init(glsl.c_str())) {
        // Takes back the GLFW callbacks installed just above, leaving the window free for another
        // attempt or for destruction.
        ImGui_ImplGlfw_Shutdown();
        return nullptr;
    }
    return std::make_unique<GL3Backend>(window);
}

}  // namespace render
