#pragma once

#include <array>

namespace render {

// One way of asking GLFW for an OpenGL context.
struct ContextAttempt {
    int major;  // 0 with minor 0: no version request
    int minor;
    bool core;
    bool forwardCompatible;
    const char* glsl;
    const char* label;
};

inline constexpr std::array<ContextAttempt, 4> kContextLadder{{
    {3, 2, true, true, "#version 150", "3.2 Core"},
    {4, 1, true, true, "#version 150", "4.1 Core"},
    {3, 3, true, true, "#version 150", "3.3 Core"},
    {0, 0, false, false, "#version 120", "legacy 2.1"},
}};

// The leading decimal integer of a GL_VERSION string; 0 when missing or not a number.
int leadingInteger(const char* text);

// The major version a context made by this row must report to be used.
inline int requiredMajor(const ContextAttempt& row) {
    return row.core ? 3 : 2;
}

}  // namespace render
