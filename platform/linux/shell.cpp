#include "platform/shell.h"

#include "platform/process.h"

namespace platform {

void openWithShell(const std::string& pathOrUrl) {
    spawnDetachedFromPath("xdg-open", {pathOrUrl});
}

}  // namespace platform
