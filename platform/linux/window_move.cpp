#include "platform/window_move.h"

namespace platform {

// Desktops differ in how they would move a window on its behalf; the launcher moves it itself.
bool runSystemWindowMove(void*, int, int) {
    return false;
}

}  // namespace platform
