#include "app/shell_events.h"

#include <GLFW/glfw3.h>

#include "core/app_controller.h"
#include "core/localisation.h"
#include "platform/single_instance.h"
#include "platform/tray.h"

namespace app {
namespace {

void notify(int kind) {
    if (kind == 2) {
        platform::showBalloon(core::tr("notifyLauncherTitle"), core::tr("notifyLauncherBody"));
    } else {
        platform::showBalloon(core::tr("notifyClientTitle"), core::tr("notifyClientBody"));
    }
}

}  // namespace

void showWindow(GLFWwindow* window, WindowState& state) {
    if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
    glfwShowWindow(window);
    glfwFocusWindow(window);
    state.hiddenInTray = false;
}

bool handleShellEvents(GLFWwindow* window, core::AppController* controller, bool trayOk,
                       WindowState& state) {
    const bool bootOk = controller != nullptr;
    if (bootOk) {
        const int kind = controller->pollNotification(state.hiddenInTray);
        if (kind != 0) {
            state.lastNotification = kind;
            notify(kind);
        }
    }

    // Another start of the launcher asks for the window through the instance socket; drained
    // every iteration so that requests never pile up.
    const bool askedByOtherStart = platform::takeShowRequest();
    bool open = platform::trayOpenRequested.exchange(false);
    if (!open) {
        // Hidden without a tray icon, the window would have no way back.
        if (askedByOtherStart ||
            (state.hiddenInTray && (!trayOk || glfwGetWindowAttrib(window, GLFW_VISIBLE) != 0))) {
            open = true;
        } else if (bootOk) {
            open = controller->takeShowWindowRequest();
        }
    }
    if (open) showWindow(window, state);

    if (platform::trayPlayRequested.exchange(false)) {
        if (!bootOk || !controller->requestPlay()) showWindow(window, state);
    }

    if (platform::balloonClicked.exchange(false)) {
        if (state.lastNotification == 2 && bootOk) {
            controller->installLauncherUpdate();
        } else {
            showWindow(window, state);
        }
        state.lastNotification = 0;
    }

    if (platform::trayQuitRequested.exchange(false)) return false;

    bool closeAfterLaunch = false;
    if (bootOk) {
        if (controller->quitRequest().exchange(false)) return false;
        closeAfterLaunch = controller->closeRequest().exchange(false);
    }
    if (!closeAfterLaunch) {
        if (state.hiddenInTray) return true;
        if (!glfwWindowShouldClose(window)) return true;
        if (!bootOk) return true;
    }

    if (trayOk && controller->settings().effectiveHideToTray()) {
        glfwSetWindowShouldClose(window, GLFW_FALSE);
        glfwHideWindow(window);
        state.hiddenInTray = true;
        return true;
    }
    return !closeAfterLaunch;
}

}  // namespace app
