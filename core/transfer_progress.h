#pragma once

#include <cstdint>
#include <deque>
#include <utility>

// The figures an update shows while it downloads: how far it is, how fast it goes and how long
// it has left, all in bytes so that one large file moves the bar as much as it takes.
namespace core {

// done / total, within 0..1; 0 while nothing is planned.
float byteFraction(std::int64_t done, std::int64_t total);

// Seconds until remaining bytes arrive at bytesPerSecond; -1 when that cannot be told (no
// speed yet, or a stall), 0 when nothing remains.
double secondsLeft(std::int64_t remaining, double bytesPerSecond);

// Download speed over the last few seconds of byte counts. One reading covers a sender's uneven
// bursts and the ticker's own jitter, so a steady line shows a steady figure; when bytes stop
// coming the figure falls to 0 within the window.
class SpeedMeter {
  public:
    static constexpr double kWindowSeconds = 4.0;

    // The running byte count at a monotonic time in seconds. A count that went back (an attempt
    // that failed took its bytes back) restarts the measure from there.
    void add(double seconds, std::int64_t bytes);
    double bytesPerSecond() const;

  private:
    std::deque<std::pair<double, std::int64_t>> samples_;
};

}  // namespace core
