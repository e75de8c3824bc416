#pragma once

struct GLFWwindow;

namespace core {
class AppController;
}

// Requests from outside the window, handled once per frame loop iteration: notifications, the
// tray's menu and clicks, another start of the launcher, and closing the window.
namespace app {

struct WindowState {
    bool hiddenInTray = false;  // only the tray icon is left
    int lastNotification = 0;   // 0 none, 1 client update available, 2 launcher update ready
};

// Restores, shows and focuses the window.
void showWindow(GLFWwindow* window, WindowState& state);

// False ends the frame loop. controller is null when boot failed; trayOk tells whether the tray
// icon is on screen now.
bool handleShellEvents(GLFWwindow* window, core::AppController* controller, bool trayOk,
                       WindowState& state);

}  // namespace app
