#pragma once

#include <string>

struct ImDrawData;

// Skips presenting a frame that would show exactly what the window already shows. The idle loop
// still builds a frame every 0.25 s; with software OpenGL, rasterising an unchanged 1280 x 720
// frame that often would cost several per cent of a core.
namespace app {

class PresentFilter {
  public:
    // True when draw differs from the last frame presented, or the window must be drawn anew.
    bool shouldPresent(const ImDrawData& draw);
    // The window's content was lost (exposed, shown again): the next frame is presented.
    void invalidate() { last_.clear(); }

  private:
    std::string last_;  // the last presented frame's draw data, serialised
    std::string current_;
};

}  // namespace app
