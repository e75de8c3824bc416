/*
 * Checks the arithmetic behind a progress display: the fraction done, the seconds left, the speed
 * and the bytes an item is expected to bring. The first two and the last are plain functions
 * tested by tables. SpeedMeter keeps state: it is fed the time and the running total of bytes, in
 * order of time, and gives the speed over a sliding window.
 */
#include "core/transfer_progress.h"

#include <gtest/gtest.h>

#include "core/download_item.h"

namespace {

using core::SpeedMeter;

// The result is held between 0 and 1: 150 of 100 gives 1 and -3 of 100 gives 0. A total of 0 gives
// 0 instead of a division by zero.
TEST(TransferProgressTest, ByteFraction) {
    struct Case {
        std::int64_t done, total;
        float fraction;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{5, 0, 0}, Case{0, 100, 0}, Case{-3, 100, 0},
                          Case{25, 100, 0.25f}, Case{100, 100, 1}, Case{150, 100, 1},
                          // 4 GiB of 6: no overflow, no loss in float
                          Case{4LL << 30, 6LL << 30, 2.0f / 3.0f}}) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        EXPECT_FLOAT_EQ(core::byteFraction(c.done, c.total), c.fraction);
    }
}

// -1 means that no estimate can be given, as at 0, 0.5 or -5 bytes per second with 1000 bytes to
// go. Nothing left gives 0 even at speed 0, so the remaining bytes are looked at before the speed.
TEST(TransferProgressTest, SecondsLeft) {
    struct Case {
        std::int64_t remaining;
        double speed, seconds;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{-10, 100, 0}, Case{1000, 0, -1}, Case{1000, 0.5, -1},
                          Case{1000, -5, -1}, Case{1000, 100, 10}, Case{196608 * 24, 196608, 24},
                          Case{1, 4, 0.25}}) {
        SCOPED_TRACE(std::to_string(c.remaining) + " at " + std::to_string(c.speed));
        EXPECT_DOUBLE_EQ(core::secondsLeft(c.remaining, c.speed), c.seconds);
    }
}

// A 192 KB/s line whose bytes arrive in 64 KiB bursts that do not line up with the 0.5 s
// ticks: each tick alone saw 128 or 256 KiB/s; over the window the figure holds still.
TEST(TransferProgressTest, SteadyLineInBurstsGivesASteadySpeed) {
    SpeedMeter meter;
    const double rate = 196608;
    const double burst = 65536;
    for (int tick = 0; tick <= 40; ++tick) {
        const double t = tick * 0.5;
        // The cast drops the unfinished burst: 1.5 bursts at 0.5 s count as 1, and 1 s gives 3, so
        // the ticks bring one and two bursts in turn.
        const std::int64_t bytes = static_cast<std::int64_t>(rate * t / burst) * 65536;
        meter.add(t, bytes);
        // Until the window is full the figure covers a shorter span and still swings with the
        // bursts.
        if (t >= SpeedMeter::kWindowSeconds) {
            EXPECT_NEAR(meter.bytesPerSecond(), rate, rate * 0.05) << "at " << t << " s";
        }
    }
}

TEST(TransferProgressTest, StallDecaysToNothingWithinTheWindow) {
    SpeedMeter meter;
    std::int64_t bytes = 0;
    for (int tick = 0; tick <= 20; ++tick) {
        // 50000 bytes each half second make the 100000 bytes per second expected below.
        bytes = tick * 50000;
        meter.add(tick * 0.5, bytes);
    }
    EXPECT_NEAR(meter.bytesPerSecond(), 100000, 1);
    double previous = meter.bytesPerSecond();
    for (int tick = 21; tick <= 40; ++tick) {
        // The total stays as it was while time goes on, so the speed may only fall, and after ten
        // seconds of stall it must be exactly 0.
        meter.add(tick * 0.5, bytes);
        EXPECT_LE(meter.bytesPerSecond(), previous) << "at " << tick * 0.5 << " s";
        previous = meter.bytesPerSecond();
    }
    EXPECT_EQ(meter.bytesPerSecond(), 0);
}

TEST(TransferProgressTest, SpeedAtTheStartAndAfterBytesWereTakenBack) {
    SpeedMeter meter;
    EXPECT_EQ(meter.bytesPerSecond(), 0);
    meter.add(0, 0);
    EXPECT_EQ(meter.bytesPerSecond(), 0);
    meter.add(0.5, 1000);
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 2000) << "less than a window measures what it has";
    meter.add(1.0, 2000);
    // A failed attempt took its bytes back: no negative speed, and the measure starts again.
    meter.add(1.5, 500);
    EXPECT_EQ(meter.bytesPerSecond(), 0);
    // Measured from the drop alone: 1000 bytes in 0.5 s. Had the first sample been kept, 1500
    // bytes in 2 s would give 750.
    meter.add(2.0, 1500);
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 2000);
}

// Size 0 means unknown, and the estimate then stands in, held down to the item's own limit: with a
// limit of 4096 it is 4096. The digest of empty content is the exception, since it proves that 0
// is the real size.
TEST(TransferProgressTest, PlannedBytesOfAnItem) {
    struct Case {
        const char* name;
        std::uint64_t size;
        const char* sha256;
        std::uint64_t unsizedLimit;
        std::uint64_t expected;
    };
    const std::string digest(64, 'a');
    for (const Case& c : {
             Case{"sized", 123456, digest.c_str(), core::kUnsizedFileLimit, 123456},
             Case{"unsized", 0, digest.c_str(), core::kUnsizedFileLimit,
                  core::kUnsizedFileEstimate},
             Case{"unsized under a low ceiling", 0, digest.c_str(), 4096, 4096},
             Case{"empty file's digest", 0, core::kEmptyFileDigest, core::kUnsizedFileLimit, 0},
         }) {
        SCOPED_TRACE(c.name);
        core::DownloadItem item;
        item.size = c.size;
        item.sha256 = c.sha256;
        item.unsizedLimit = c.unsizedLimit;
        EXPECT_EQ(core::expectedBytes(item), c.expected);
    }
}

}  // namespace
