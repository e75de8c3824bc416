#include "app/launcher.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/background_reload.h"
#include "app/frame_pacing.h"
#include "app/present_filter.h"
#include "app/shell_events.h"
#include "app/window_setup.h"
#include "base/file_util.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/app_controller.h"
#include "core/http_client.h"
#include "core/localisation.h"
#include "platform/heap.h"
#include "platform/single_instance.h"
#include "platform/tray.h"
#include "render/backend.h"
#include "ui/background.h"
#include "ui/fonts.h"
#include "ui/main_screen.h"
#include "ui/palette.h"
#include "ui/redraw.h"
#include "ui/scale.h"
#include "ui/theme.h"
#include "ui/window_drag.h"
#include "ui/window_icon.h"

namespace app {
namespace {

constexpr const char* kTitle = "Brevane Launcher";
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;

void onGlfwError(int code, const char* description) {
    std::fprintf(stderr, "[GLFW] error %d: %s\n", code, description);
}

// The tray menu's labels in the current language.
platform::TrayTexts trayTexts() {
    return {core::tr("play"), core::tr("trayOpen"), core::tr("trayQuit")};
}

bool createTrayIcon() {
    ui::RgbaImage icon;
    if (!ui::windowIconImage(icon)) return platform::createTray(kTitle, trayTexts(), nullptr, 0, 0);
    return platform::createTray(kTitle, trayTexts(), icon.pixels.data(), icon.width, icon.height);
}

// Everything the frame loop works with, made by start-up.
struct Session {
    GLFWwindow* window = nullptr;
    render::IBackend* backend = nullptr;
    core::AppController* controller = nullptr;  // null when boot failed
    core::AppController* booted = nullptr;      // the controller itself, booted or not
    bool trayOk = false;
    ui::BackgroundAnimation* background = nullptr;
    WindowState* windowState = nullptr;
    PresentFilter presentFilter;
    bool lastPresentSkipped = false;
};

// A presented frame waits for the display's refresh; a skipped one does not, so the next poll
// waits about that long instead, or a busy loop would spin between unchanged frames.
constexpr double kSkippedFrameWait = 1.0 / 60.0;

// Set when the window system lost the window's content (an expose), so the next frame is
// presented even when it is unchanged.
bool gContentLost = false;

void onWindowRefresh(GLFWwindow* /*window*/) {
    gContentLost = true;
}

void present(Session& s) {
    if (gContentLost) {
        s.presentFilter.invalidate();
        gContentLost = false;
    }
    s.lastPresentSkipped = !s.presentFilter.shouldPresent(*ImGui::GetDrawData());
    if (s.lastPresentSkipped) return;
    const float* clear = ui::colour::ClearColour;
    s.backend->render(clear[0], clear[1], clear[2], clear[3]);
}

void renderFrame(Session& s, FramePacing& pacing) {
    const double t0 = glfwGetTime();
    if (pacing.waitTimeout > 0.0) {
        glfwWaitEventsTimeout(pacing.waitTimeout);
    } else if (s.lastPresentSkipped) {
        glfwWaitEventsTimeout(kSkippedFrameWait);
    } else {
        glfwPollEvents();
    }
    const bool early = wokeEarly(pacing.waitTimeout, glfwGetTime() - t0);

    s.backend->newFrame();
    ImGui::NewFrame();
    if (s.controller != nullptr) {
        s.controller->tick(glfwGetTime());
        ui::advance(*s.background, ImGui::GetIO().DeltaTime);
        ui::drawMainScreen(s.window, *s.background, *s.controller, s.trayOk);
        ImGui::Render();
        present(s);
        const bool synced = s.controller->syncBackgroundChanged().exchange(false);
        const bool updated = s.controller->updaterAssetsChanged().exchange(false);
        if (synced || updated) reloadBackground(*s.backend, *s.background, *s.controller);
    } else {
        ui::advance(*s.background, ImGui::GetIO().DeltaTime);
        ui::drawConfigErrorScreen(s.window, s.booted->configError());
        ImGui::Render();
        present(s);
    }

    const bool busy =
        ui::takeRedrawRequest() || (s.controller != nullptr && s.controller->updaterRunning());
    afterRenderedFrame(pacing, early, busy, *s.background);
}

void runFrameLoop(Session& s) {
    FramePacing pacing;
    for (;;) {
        if (!s.windowState->hiddenInTray && glfwGetWindowAttrib(s.window, GLFW_ICONIFIED) == 0) {
            renderFrame(s, pacing);
        } else {
            glfwWaitEventsTimeout(kMaxWaitSeconds);
            if (s.controller != nullptr) s.controller->tick(glfwGetTime());
            afterHiddenIteration(pacing);
            s.presentFilter.invalidate();
        }
        platform::setTrayTexts(trayTexts());  // the player may have picked another language
        platform::serviceTray();
        // Tray hosts come and go with the desktop's panel; the icon is only there with one.
        s.trayOk = platform::trayAvailable();
        if (!handleShellEvents(s.window, s.controller, s.trayOk, *s.windowState)) break;
        if (glfwWindowShouldClose(s.window)) break;
    }
}

}  // namespace

int runLauncher(int argc, char** argv) {
    platform::useOneHeap();
    const bool autostart = argc > 1 && std::strcmp(argv[1], "--autostart") == 0;
    if (!platform::acquireSingleInstance()) {
        platform::activateExistingWindow(kTitle);
        return 0;
    }

    core::ensureParentDir(core::logPath());
    core::rotateLog();
    core::redirectStdStreams();

    glfwSetErrorCallback(onGlfwError);
    if (!glfwInit()) {
        std::fprintf(stderr, "[launcher] glfwInit failed\n");
        return 1;
    }
    const float scale = primaryMonitorScale();

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ui::setUiScale(scale);
    ui::loadFonts();
    ui::applyTheme();

    render::Renderer renderer = render::createRenderer(
        kTitle, static_cast<int>(kWindowWidth * scale), static_cast<int>(kWindowHeight * scale));
    if (!renderer.backend) {
        if (renderer.window != nullptr) glfwDestroyWindow(renderer.window);
        ImGui::DestroyContext();
        glfwTerminate();
        return 1;
    }
    GLFWwindow* window = renderer.window;
    ui::setWindowIcon(window);
    placeWindow(window);
    ui::trackWindowDragPointer(window);
    glfwSetWindowRefreshCallback(window, onWindowRefresh);

    core::initHttp();
    auto controller = std::make_unique<core::AppController>();
    const bool bootOk = controller->boot();
    const bool trayOk = createTrayIcon() && platform::trayAvailable();

    ui::BackgroundAnimation background;
    reloadBackground(*renderer.backend, background, *controller);

    WindowState windowState;
    windowState.hiddenInTray =
        autostart && bootOk && trayOk && controller->settings().effectiveHideToTray();
    if (!windowState.hiddenInTray) glfwShowWindow(window);

    Session session;
    session.window = window;
    session.backend = renderer.backend.get();
    session.controller = bootOk ? controller.get() : nullptr;
    session.booted = controller.get();
    session.trayOk = trayOk;
    session.background = &background;
    session.windowState = &windowState;
    if (!glfwWindowShouldClose(window)) runFrameLoop(session);

    platform::destroyTray();
    ui::releaseBackground(*renderer.backend, background);
    renderer.backend->shutdown();
    renderer.backend.reset();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    controller.reset();
    core::cleanupHttp();
    return 0;
}

}  // namespace app
