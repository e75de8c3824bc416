#include "core/transfer_progress.h"

#include <algorithm>

namespace core {

float byteFraction(std::int64_t done, std::int64_t total) {
    if (total <= 0 || done <= 0) return 0;
    if (done >= total) return 1;
    return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

double secondsLeft(std::int64_t remaining, double bytesPerSecond) {
    if (remaining <= 0) return 0;
    // Below a byte a second the line is as good as stalled: any figure would be a guess.
    if (bytesPerSecond < 1) return -1;
    return static_cast<double>(remaining) / bytesPerSecond;
}

void SpeedMeter::add(double seconds, std::int64_t bytes) {
    if (!samples_.empty() && (bytes < samples_.back().second || seconds < samples_.back().first))
        samples_.clear();
    samples_.emplace_back(seconds, bytes);
    // Keep the newest sample at or before the window's start, so the window is always covered.
    while (samples_.size() > 2 && samples_[1].first <= seconds - kWindowSeconds)
        samples_.pop_front();
}

double SpeedMeter::bytesPerSecond() const {
    if (samples_.size() < 2) return 0;
    const auto& first = samples_.front();
    const auto& last = samples_.back();
    const double span = last.first - first.first;
    if (span <= 0) return 0;
    return std::max(static_cast<double>(last.second - first.second) / span, 0.0);
}

}  // namespace core
