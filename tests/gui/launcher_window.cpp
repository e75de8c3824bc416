#include "tests/gui/launcher_window.h"

#include <algorithm>
#include <cstdlib>

#include "tests/support/wait_for.h"

namespace testsupport {

std::optional<unsigned long> LauncherWindowTest::waitForWindow(int timeoutMs) {
    std::optional<unsigned long> found;
    waitFor(deadline(timeoutMs), [&] {
        found = x_->findWindow(kTitle);
        return found.has_value();
    });
    if (!found) return std::nullopt;
    if (auto g = x_->geometry(*found)) window_ = *g;
    return found;
}

void LauncherWindowTest::parkPointer() {
    xdotool("mousemove " + std::to_string(parkX_) + " " + std::to_string(parkY_));
}

bool LauncherWindowTest::clickUntil(int x, int y, const std::function<bool()>& done,
                                    int timeoutMs) {
    clickAt(sx(x), sy(y));
    const bool happened = waitFor(deadline(timeoutMs), done);
    parkPointer();
    return happened;
}

bool LauncherWindowTest::waitForPixel(int x, int y, const Rgb& colour, int tolerance,
                                      int timeoutMs) {
    return waitFor(deadline(timeoutMs),
                   [&] { return near(x_->pixel(sx(x), sy(y)), colour, tolerance); });
}

std::optional<LauncherWindowTest::Box> LauncherWindowTest::findBox(int x, int y, int w, int h,
                                                                   const Rgb& colour,
                                                                   int tolerance) {
    const Image image = x_->grab(sx(x), sy(y), w, h);
    int left = image.width, top = image.height, right = -1, bottom = -1;
    for (int j = 0; j < image.height; ++j) {
        for (int i = 0; i < image.width; ++i) {
            if (!near(image.at(i, j), colour, tolerance)) continue;
            left = std::min(left, i);
            right = std::max(right, i);
            top = std::min(top, j);
            bottom = std::max(bottom, j);
        }
    }
    if (right < 0) return std::nullopt;
    return Box{x + left, y + top, right - left + 1, bottom - top + 1};
}

bool LauncherWindowTest::rectHas(int x, int y, int w, int h, const Rgb& colour, int tolerance) {
    return findBox(x, y, w, h, colour, tolerance).has_value();
}

bool LauncherWindowTest::waitForRect(int x, int y, int w, int h, const Rgb& colour, int tolerance,
                                     int timeoutMs) {
    return waitFor(deadline(timeoutMs), [&] { return rectHas(x, y, w, h, colour, tolerance); });
}

void LauncherWindowTest::keepScreenshot(const std::string& name) {
    const char* dir = std::getenv("BREVANE_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0') return;
    EXPECT_TRUE(saveScreenshot(std::string(dir) + "/" + name, window_)) << name;
}

}  // namespace testsupport
