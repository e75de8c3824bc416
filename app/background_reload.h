#pragma once

namespace core {
class AppController;
}
namespace render {
class IBackend;
}
namespace ui {
struct BackgroundAnimation;
}

namespace app {

// Replaces the animation with the configured background from the assets folder, or with the
// built-in picture when that file is missing or unusable.
void reloadBackground(render::IBackend& backend, ui::BackgroundAnimation& animation,
                      const core::AppController& controller);

}  // namespace app
