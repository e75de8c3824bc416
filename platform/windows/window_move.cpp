#include "platform/window_move.h"

#include <windows.h>

namespace platform {

bool runSystemWindowMove(void* nativeWindow, int x, int y) {
    HWND window = static_cast<HWND>(nativeWindow);
    if (window == nullptr) return false;
    ReleaseCapture();
    // A press on the caption at the point grabbed, which a busy frame may see only after the
    // pointer moved on: the system's modal move loop, which returns once the button is up.
    const POINT at{x, y};
    const LPARAM screen = (static_cast<LPARAM>(at.y & 0xFFFF) << 16) | (at.x & 0xFFFF);
    SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, screen);
    // The loop swallowed the release; without it the strip would stay pressed.
    if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0) {
        POINT client = at;
        ScreenToClient(window, &client);
        PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
    }
    return true;
}

}  // namespace platform
