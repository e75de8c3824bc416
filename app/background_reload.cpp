#include "app/background_reload.h"

#include "base/file_util.h"
#include "base/paths.h"
#include "core/app_controller.h"
#include "ui/background.h"

namespace app {

void reloadBackground(render::IBackend& backend, ui::BackgroundAnimation& animation,
                      const core::AppController& controller) {
    ui::releaseBackground(backend, animation);
    const std::string path = core::joinPath(core::assetsDir(), controller.config().background);
    if (core::fileExists(path)) animation = ui::loadBackgroundFile(backend, path);
    if (animation.textures.empty() || animation.textures.front() == 0) {
        animation = ui::loadEmbeddedBackground(backend);
    }
}

}  // namespace app
