#include "app/frame_pacing.h"

#include <gtest/gtest.h>

#include "ui/background.h"

namespace {

using app::FramePacing;

ui::BackgroundAnimation still() {
    ui::BackgroundAnimation a;
    a.textures = {7};
    a.delays = {ui::kStillDelay};
    return a;
}

ui::BackgroundAnimation animated(float delay, float elapsed) {
    ui::BackgroundAnimation a;
    a.textures = {7, 8};
    a.delays = {delay, delay};
    a.elapsed = elapsed;
    return a;
}

TEST(FramePacing, AWaitCutShortBeforeNinetyPercentIsAnEarlyWakeUp) {
    struct Case {
        double timeout, waited;
        bool early;
    };
    const Case cases[] = {
        {0.25, 0.01, true},  {0.25, 0.2249, true}, {0.25, 0.2251, false},
        {0.25, 0.25, false}, {0.0, 0.0, false},    {0.06, 0.05, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::wokeEarly(c.timeout, c.waited), c.early) << c.timeout << " " << c.waited;
    }
}

TEST(FramePacing, PollsForThreeFramesThenWaitsAQuarterSecond) {
    FramePacing p;
    const ui::BackgroundAnimation bg = still();
    app::afterRenderedFrame(p, false, false, bg);
    EXPECT_EQ(p.busyFrames, 2);
    EXPECT_EQ(p.waitTimeout, 0.0);
    app::afterRenderedFrame(p, false, false, bg);
    app::afterRenderedFrame(p, false, false, bg);
    EXPECT_EQ(p.busyFrames, 0);
    EXPECT_EQ(p.waitTimeout, 0.25);
    app::afterRenderedFrame(p, false, false, bg);
    EXPECT_EQ(p.busyFrames, 0) << "never below zero";
    EXPECT_EQ(p.waitTimeout, 0.25);
}

TEST(FramePacing, InputAnimationOrAnUpdateRefillsTheBusyFrames) {
    const ui::BackgroundAnimation bg = still();
    for (const bool early : {true, false}) {
        FramePacing p{0, 0.25};
        app::afterRenderedFrame(p, early, !early, bg);
        EXPECT_EQ(p.busyFrames, 3);
        EXPECT_EQ(p.waitTimeout, 0.0);
    }
}

TEST(FramePacing, AnAnimatedBackgroundWakesTheLoopWhenItsNextFrameIsDue) {
    struct Case {
        float delay, elapsed;
        double wait;
    };
    const Case cases[] = {
        {0.1f, 0.04f, 0.06},  // due in 60 ms
        {0.1f, 0.3f, 0.0},    // overdue: no waiting
        {5.0f, 0.0f, 0.25},   // a slow animation still lets the loop look every 0.25 s
    };
    for (const Case& c : cases) {
        FramePacing p{0, 0.25};
        app::afterRenderedFrame(p, false, false, animated(c.delay, c.elapsed));
        EXPECT_NEAR(p.waitTimeout, c.wait, 1e-6) << c.delay << " " << c.elapsed;
    }
    FramePacing busy{2, 0.0};
    app::afterRenderedFrame(busy, false, false, animated(0.1f, 0.0f));
    EXPECT_EQ(busy.waitTimeout, 0.0) << "busy frames win over the animation's delay";
}

TEST(FramePacing, AHiddenIterationRefillsButKeepsTheLastTimeout) {
    FramePacing p{0, 0.25};
    app::afterHiddenIteration(p);
    EXPECT_EQ(p.busyFrames, 3);
    EXPECT_EQ(p.waitTimeout, 0.25);
}

}  // namespace
