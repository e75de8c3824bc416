#include "app/frame_pacing.h"

#include <algorithm>

#include "ui/background.h"

namespace app {

bool wokeEarly(double waitTimeout, double waited) {
    return waitTimeout > 0.0 && kEarlyWakeFactor * waitTimeout > waited;
}

void afterRenderedFrame(FramePacing& pacing, bool wokeEarly, bool busy,
                        const ui::BackgroundAnimation& background) {
    pacing.busyFrames = wokeEarly || busy ? kBusyFramesRefill : std::max(pacing.busyFrames - 1, 0);
    pacing.waitTimeout = kMaxWaitSeconds;
    if (background.textures.size() >= 2 && background.current < background.delays.size()) {
        const double due = static_cast<double>(background.delays[background.current]) -
                           static_cast<double>(background.elapsed);
        pacing.waitTimeout = std::min(kMaxWaitSeconds, std::max(due, 0.0));
    }
    if (pacing.busyFrames > 0) pacing.waitTimeout = 0.0;
}

void afterHiddenIteration(FramePacing& pacing) {
    pacing.busyFrames = kBusyFramesRefill;
}

}  // namespace app
