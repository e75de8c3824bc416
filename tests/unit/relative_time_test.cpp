#include "core/relative_time.h"

#include <gtest/gtest.h>

#include "core/localisation.h"

namespace {

// A fixed local time, expressed as the text relativeTime parses and as a time_t.
constexpr const char* kStamp = "2025-03-01T18:30:00";

std::time_t stampTime() {
    std::tm tm{};
    tm.tm_year = 125;
    tm.tm_mon = 2;
    tm.tm_mday = 1;
    tm.tm_hour = 18;
    tm.tm_min = 30;
    tm.tm_isdst = 0;
    return std::mktime(&tm);
}

struct AgeCase {
    long seconds;
    const char* text;
};

class RelativeTimeTest : public ::testing::TestWithParam<AgeCase> {};

TEST_P(RelativeTimeTest, Boundaries) {
    EXPECT_EQ(core::relativeTimeAt(kStamp, stampTime() + GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Ages, RelativeTimeTest,
                         ::testing::Values(AgeCase{-3600, "just now"}, AgeCase{0, "just now"},
                                           AgeCase{59, "just now"}, AgeCase{60, "1m ago"},
                                           AgeCase{3599, "59m ago"}, AgeCase{3600, "1h ago"},
                                           AgeCase{86399, "23h ago"}, AgeCase{86400, "1d ago"},
                                           AgeCase{86400 * 45 + 5, "45d ago"}));

TEST(RelativeTime, TrailingTextIsIgnoredAndBadTextGivesNothing) {
    const std::time_t now = stampTime() + 120;
    EXPECT_EQ(core::relativeTimeAt("2025-03-01T18:30:00Z", now), "2m ago");
    EXPECT_EQ(core::relativeTimeAt("2025-03-01T18:30:00.250+02:00", now), "2m ago");
    for (const char* bad : {"", "yesterday", "2025-03-01", "2025-03-01 18:30:00",
                            "-2147483648--2147483648-1T0:0:0"}) {
        EXPECT_EQ(core::relativeTimeAt(bad, now), "") << bad;
    }
}

TEST(RelativeTime, Localised) {
    core::setCurrentLanguage("pl");
    EXPECT_EQ(core::relativeTimeAt(kStamp, stampTime() + 7200), "2 godz. temu");
    core::setCurrentLanguage("en");
}

}  // namespace
