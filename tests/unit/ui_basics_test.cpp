/*
 * Checks three small UI helpers through their public calls: the global scale, the redraw request
 * and the UTF-8 encoder for icons. The scale and the request are state shared by the whole
 * process. The tests therefore bring it to a known value first, and the scale test leaves 1 behind
 * for whatever runs next.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ui/icons.h"
#include "ui/redraw.h"
#include "ui/scale.h"

namespace {

TEST(UiScale, OnlyPositiveFiniteValuesAreKept) {
    struct Case {
        float set;
        float kept;
    };
    const Case cases[] = {
        {1.5f, 1.5f},
        {0.0f, 1.0f},
        {-2.0f, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {std::numeric_limits<float>::infinity(), 1.0f},
        {0.75f, 0.75f},
    };
    for (const Case& c : cases) {
        // Starting from 3 shows that a rejected value resets the scale to 1 instead of keeping the
        // previous one.
        ui::setUiScale(3.0f);
        ui::setUiScale(c.set);
        EXPECT_EQ(ui::uiScale(), c.kept) << c.set;
        EXPECT_EQ(ui::scaled(10.0f), 10.0f * c.kept) << c.set;
    }
    ui::setUiScale(1.0f);
}

TEST(RedrawRequest, IsTakenOnce) {
    // Drops a request that an earlier test may have left pending.
    ui::takeRedrawRequest();
    EXPECT_FALSE(ui::takeRedrawRequest());
    ui::requestRedraw();
    ui::requestRedraw();
    EXPECT_TRUE(ui::takeRedrawRequest());
    EXPECT_FALSE(ui::takeRedrawRequest());
}

TEST(IconUtf8, EncodesEachLength) {
    EXPECT_EQ(ui::icon::utf8(U'A'), "A");
    EXPECT_EQ(ui::icon::utf8(U'\u0105'), "\xC4\x85");
    EXPECT_EQ(ui::icon::utf8(ui::icon::Play), "\xEF\x81\x8B");
    EXPECT_EQ(ui::icon::utf8(0x1F600), "\xF0\x9F\x98\x80");
    EXPECT_EQ(ui::icon::utf8(0xD800), "");
}

}  // namespace
