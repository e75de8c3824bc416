#pragma once

namespace ui {
struct BackgroundAnimation;
}

// How long the frame loop may sleep before the next frame: not at all for a few frames after
// input and while something animates or an update runs, otherwise until the next event, at most
// 0.25 s or until the next frame of an animated background is due.
namespace app {

inline constexpr int kBusyFramesRefill = 3;
inline constexpr double kMaxWaitSeconds = 0.25;
inline constexpr double kEarlyWakeFactor = 0.9;

struct FramePacing {
    int busyFrames = kBusyFramesRefill;  // frames still to render without waiting
    double waitTimeout = 0.0;            // seconds; 0 polls
};

// Whether an event ended a wait of waitTimeout seconds after only `waited` seconds.
bool wokeEarly(double waitTimeout, double waited);

// After a rendered frame. busy: a widget asked for another frame, or an update runs.
void afterRenderedFrame(FramePacing& pacing, bool wokeEarly, bool busy,
                        const ui::BackgroundAnimation& background);

// After an iteration spent hidden or minimised; waitTimeout keeps its value.
void afterHiddenIteration(FramePacing& pacing);

}  // namespace app
