#pragma once

#include <string>

struct GLFWwindow;

namespace core {
class AppController;
}

// The launcher's one screen, drawn once per frame between the GUI library's new frame and
// render. Main thread only.
namespace ui {

struct BackgroundAnimation;

// When the controller booted.
void drawMainScreen(GLFWwindow* window, const BackgroundAnimation& background,
                    core::AppController& controller, bool trayOk);

// Instead of everything else when the configuration is unusable.
void drawConfigErrorScreen(GLFWwindow* window, const std::string& errorText);

}  // namespace ui
