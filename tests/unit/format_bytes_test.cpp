/*
 * Checks two byte formatters by table: both divide by 1024, one naming units up to TB, the other
 * up to TiB with whole numbers below 1 KiB.
 */
#include "core/format_bytes.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

TEST(FormatBytes, PicksTheLargestUnitUpToTerabytes) {
    struct Case {
        double bytes;
        const char* text;
    };
    // Zero, negative and NaN input all give "0 B". Past the last unit the number just grows, so
    // 1024^5 is "1024.0 TB".
    const Case cases[] = {
        {0, "0 B"},
        {-12, "0 B"},
        {std::numeric_limits<double>::quiet_NaN(), "0 B"},
        {0.5, "0.5 B"},
        {500, "500.0 B"},
        {1023, "1023.0 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {2.3 * 1024 * 1024, "2.3 MB"},
        {1024.0 * 1024 * 1024 * 1024, "1.0 TB"},
        {1024.0 * 1024 * 1024 * 1024 * 1024, "1024.0 TB"},
        {std::numeric_limits<double>::infinity(), "inf TB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::formatBytes(c.bytes), c.text) << c.bytes;
}

TEST(FormatBinaryBytes, NamesUnitsOf1024AndNeverPrints1024OfOne) {
    struct Case {
        double bytes;
        const char* text;
    };
    // The unit is chosen after rounding: 1048575 bytes are 1023.999 KiB, which would print as
    // 1024.0, so the result is "1.0 MiB". Likewise 1023.6 becomes "1.0 KiB".
    const Case cases[] = {
        {0, "0 B"},
        {-1, "0 B"},
        {std::numeric_limits<double>::quiet_NaN(), "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1023.6, "1.0 KiB"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1024 * 1024 - 1, "1.0 MiB"},
        {462.0 * 1000 * 1000, "440.6 MiB"},
        {7.0 * 1024 * 1024, "7.0 MiB"},
        {4.0 * 1024 * 1024 * 1024, "4.0 GiB"},
        {1024.0 * 1024 * 1024 * 1024, "1.0 TiB"},
        {2048.0 * 1024 * 1024 * 1024 * 1024, "2048.0 TiB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::formatBinaryBytes(c.bytes), c.text) << c.bytes;
}

}  // namespace
