#include "tests/gui/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <vector>

namespace testsupport {
namespace {

int shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

std::optional<std::string> titleOf(Display* d, Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        std::string title(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name != nullptr) {
        std::string title(name);
        XFree(name);
        return title;
    }
    return std::nullopt;
}

// Depth-first: window managers put the application's window inside a frame.
std::optional<Window> search(Display* d, Window w, const std::string& title, int depth) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable) {
        if (auto t = titleOf(d, w); t && *t == title) return w;
    }
    if (depth > 3) return std::nullopt;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return std::nullopt;
    std::vector<Window> list(children, children + n);
    if (children) XFree(children);
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (auto found = search(d, *it, title, depth + 1)) return found;
    }
    return std::nullopt;
}

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

XDisplay::XDisplay() {
    display_ = XOpenDisplay(nullptr);
    // Windows of other processes come and go while the test looks at them.
    XSetErrorHandler(ignoreErrors);
}

XDisplay::~XDisplay() {
    if (display_) XCloseDisplay(display_);
}

Rgb XDisplay::pixel(int x, int y) {
    const Image image = grab(x, y, 1, 1);
    return image.pixels.empty() ? Rgb{-1, -1, -1} : image.pixels.front();
}

Image XDisplay::grab(int x, int y, int width, int height) {
    Display* d = display_;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    Image out;
    if (image == nullptr) return out;
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask),
              bs = shiftOf(image->blue_mask);
    out.width = width;
    out.height = height;
    out.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const unsigned long p = XGetPixel(image, i, j);
            out.pixels.push_back({static_cast<int>((p & image->red_mask) >> rs),
                                  static_cast<int>((p & image->green_mask) >> gs),
                                  static_cast<int>((p & image->blue_mask) >> bs)});
        }
    }
    XDestroyImage(image);
    return out;
}

std::optional<unsigned long> XDisplay::findWindow(const std::string& title) {
    Display* d = display_;
    XSync(d, False);
    return search(d, DefaultRootWindow(d), title, 0);
}

std::optional<WindowGeometry> XDisplay::geometry(unsigned long window) {
    Display* d = display_;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, window, &attrs)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return WindowGeometry{x, y, attrs.width, attrs.height};
}

bool XDisplay::viewable(unsigned long window) {
    Display* d = display_;
    XWindowAttributes attrs;
    return XGetWindowAttributes(d, window, &attrs) && attrs.map_state == IsViewable;
}

bool XDisplay::windowManagerRunning() {
    Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        count == 1;
    if (data) XFree(data);
    return found;
}

unsigned long XDisplay::openCover(int x, int y, int width, int height) {
    Display* d = display_;
    const int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, BlackPixel(d, screen),
                                   WhitePixel(d, screen));
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(d, w, &hints);
    XStoreName(d, w, "cover");
    XMapRaised(d, w);
    XSync(d, False);
    return w;
}

void XDisplay::closeCover(unsigned long window) {
    Display* d = display_;
    XDestroyWindow(d, window);
    XSync(d, False);
}

bool saveScreenshot(const std::string& path, const WindowGeometry& area) {
    const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                             std::to_string(area.x) + "+" + std::to_string(area.y);
    const std::string command =
        "import -window root -crop " + crop + " +repage '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool clickAt(int x, int y) {
    // No --sync: it waits for a motion that never comes when the pointer is already there.
    return xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

}  // namespace testsupport
