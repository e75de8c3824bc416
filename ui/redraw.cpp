#include "ui/redraw.h"

namespace ui {
namespace {
bool gRedrawRequested = false;
}

void requestRedraw() {
    gRedrawRequested = true;
}

bool takeRedrawRequest() {
    const bool requested = gRedrawRequested;
    gRedrawRequested = false;
    return requested;
}

}  // namespace ui
