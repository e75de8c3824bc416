#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct _XDisplay;

// Looks at a private X display from the test's side: pixels as the screen shows them, and the
// launcher's window as the window system sees it.
namespace testsupport {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);

// Each channel within tolerance.
bool near(const Rgb& a, const Rgb& b, int tolerance);

// Screen pixels of a rectangle, row by row.
struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class XDisplay {
  public:
    // Opens $DISPLAY.
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    bool ok() const { return display_ != nullptr; }

    // A screen pixel, read from the root window (what is on screen, whichever window drew it).
    Rgb pixel(int x, int y);
    // A rectangle of the screen in one read; empty when it could not be read.
    Image grab(int x, int y, int width, int height);

    // The mapped top-level client window with this exact title.
    std::optional<unsigned long> findWindow(const std::string& title);
    // Position of its content on the screen and its size.
    std::optional<WindowGeometry> geometry(unsigned long window);
    bool viewable(unsigned long window);
    // A window manager has announced itself on the root window.
    bool windowManagerRunning();

    // A plain white window, managed like any other application's, over the given rectangle.
    unsigned long openCover(int x, int y, int width, int height);
    void closeCover(unsigned long window);

  private:
    ::_XDisplay* display_ = nullptr;
};

// Saves that part of the screen as PNG (ImageMagick's import).
bool saveScreenshot(const std::string& path, const WindowGeometry& area);

// Runs xdotool with the arguments; true when it exited with 0.
bool xdotool(const std::string& arguments);
// A left click at a screen position.
bool clickAt(int x, int y);

}  // namespace testsupport
