/*
 * Tries the rows of the context ladder in order until one yields an OpenGL context whose reported
 * major version is high enough. Each row is turned into window hints, a window is created from
 * them, and its context is made current so that the version string can be read. A rejected window
 * is destroyed before the next row is tried. The caller gets the window with its context still
 * current, plus that row's GLSL line, or an empty result when no row succeeds.
 */
#include "render/gl_window.h"

#include <cstdio>

#include <GLFW/glfw3.h>

#include "render/context_ladder.h"

namespace render {
namespace {

constexpr const char* kIdentity = "brevane-launcher";

const char* orUnknown(const char* text) {
    return text != nullptr ? text : "?";
}

const char* glString(GLenum name) {
    return reinterpret_cast<const char*>(glGetString(name));
}

// Hints persist between window creations, so each attempt starts from the defaults. Otherwise a
// row with major 0, which sets no version, would inherit the previous row's.
void applyHints(const ContextAttempt& row) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    if (row.major != 0) {
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, row.major);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, row.minor);
    }
    glfwWindowHint(GLFW_OPENGL_PROFILE,
                   row.core ? GLFW_OPENGL_CORE_PROFILE : GLFW_OPENGL_ANY_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, row.forwardCompatible ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, kIdentity);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, kIdentity);
#ifdef GLFW_WAYLAND_APP_ID
    glfwWindowHintString(GLFW_WAYLAND_APP_ID, kIdentity);
#endif
}

}  // namespace

// Reads only the digits at the very start: "4.6.0" gives 4, while null or text starting with a
// letter gives 0. The cap is tested before multiplying, so value never exceeds 1000009 and cannot
// overflow int.
int leadingInteger(const char* text) {
    if (text == nullptr) return 0;
    int value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        if (value > 100000) break;
        value = value * 10 + (*p - '0');
    }
    return value;
}

GlWindow createGlWindow(const std::string& title, int width, int height) {
    for (const ContextAttempt& row : kContextLadder) {
        applyHints(row);
        // Clears any older error, so the code read after a failed creation belongs to this
        // attempt.
        glfwGetError(nullptr);
        GLFWwindow* window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
        if (window == nullptr) {
            const char* description = nullptr;
            const int code = glfwGetError(&description);
            std::fprintf(stderr, "[render] GL %s: no window/context (GLFW %d: %s)\n", row.label,
                         code, orUnknown(description));
            continue;
        }
        // glGetString needs a current context, so this must come before the version check.
        glfwMakeContextCurrent(window);
        glfwSwapInterval(1);
        const char* version = glString(GL_VERSION);
        const int required = requiredMajor(row);
        if (leadingInteger(version) >= required) {
            std::fprintf(stdout,
                         "[render] OpenGL context = %s | GL_VERSION=%s | GL_RENDERER=%s | "
                         "GL_VENDOR=%s | GLFW=%s | GLSL=%s\n",
                         row.label, orUnknown(version), orUnknown(glString(GL_RENDERER)),
                         orUnknown(glString(GL_VENDOR)), orUnknown(glfwGetVersionString()),
                         row.glsl);
            return {window, row.glsl};
        }
        std::fprintf(stderr, "[render] GL %s: version \"%s\" < %d, rejecting\n", row.label,
                     orUnknown(version), required);
        glfwMakeContextCurrent(nullptr);
        glfwDestroyWindow(window);
    }
    return {};
}

}  // namespace render
