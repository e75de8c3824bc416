#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/gui/x_display.h"

namespace testsupport {

// A test that finds the launcher's window on the X display ($DISPLAY), reads its pixels and
// clicks it, in window coordinates. A deadline of 0 means the test's patience: how long it waits
// for something the launcher should do. A busy machine makes the launcher slow, not wrong: the
// deadline only ends a test that would otherwise hang.
class LauncherWindowTest : public testing::Test {
  protected:
    static constexpr const char* kTitle = "Brevane Launcher";

    // The pointer rests at (parkX, parkY) on the screen, away from the window.
    LauncherWindowTest(int patienceMs, int parkX, int parkY)
        : patience_(patienceMs), parkX_(parkX), parkY_(parkY) {}

    // The launcher's window once it is on screen; its geometry is then known.
    std::optional<unsigned long> waitForWindow(int timeoutMs = 0);
    // Screen coordinates of a point given in window coordinates.
    int sx(int x) const { return window_.x + x; }
    int sy(int y) const { return window_.y + y; }

    // Moves the pointer off the window, so no control shows its hover colour.
    void parkPointer();
    // A click at window coordinates; the pointer stays there until done() holds, then it is
    // parked. The GUI library reads the pointer's position once per frame: moved away before
    // the launcher drew the frames of the press and the release, the click would land where the
    // pointer went. False when done() did not come true.
    bool clickUntil(int x, int y, const std::function<bool()>& done, int timeoutMs = 0);

    // Polls the screen pixel at window coordinates until it is near colour.
    bool waitForPixel(int x, int y, const Rgb& colour, int tolerance, int timeoutMs = 0);
    // The bounding box, in window coordinates, of the pixels of the window-relative rectangle
    // that are near colour.
    struct Box {
        int x = 0, y = 0, width = 0, height = 0;
        int right() const { return x + width; }
        int bottom() const { return y + height; }
    };
    std::optional<Box> findBox(int x, int y, int w, int h, const Rgb& colour, int tolerance);
    // Whether some pixel of the window-relative rectangle is near colour.
    bool rectHas(int x, int y, int w, int h, const Rgb& colour, int tolerance);
    bool waitForRect(int x, int y, int w, int h, const Rgb& colour, int tolerance,
                     int timeoutMs = 0);

    // Saves a screenshot of the window into $BREVANE_SCREENSHOT_DIR when that is set.
    void keepScreenshot(const std::string& name);

    std::unique_ptr<XDisplay> x_;
    WindowGeometry window_;

  private:
    int deadline(int timeoutMs) const { return timeoutMs > 0 ? timeoutMs : patience_; }

    int patience_;
    int parkX_, parkY_;
};

}  // namespace testsupport
