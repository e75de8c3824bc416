#include "tools/publish/progress.h"

#include <algorithm>
#include <cstdio>

#include "core/format_bytes.h"
#include "platform/terminal.h"

namespace publish {

namespace {

constexpr auto kBarEvery = std::chrono::milliseconds(100);
constexpr auto kLineEvery = std::chrono::seconds(5);
// The speed is what the last few seconds brought: steady, yet quick to follow a change.
constexpr auto kRateWindow = std::chrono::seconds(5);
constexpr auto kRateAtLeast = std::chrono::seconds(1);

// The last width code points of text, never cut inside a UTF-8 sequence.
std::string tailColumns(const std::string& text, int width) {
    if (width <= 0) return {};
    int columns = 0;
    for (std::size_t i = text.size(); i > 0; --i) {
        if ((static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) continue;
        if (++columns == width) return text.substr(i - 1);
    }
    return text;
}

double seconds(Progress::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

std::string formatDuration(double s) {
    const long long total = s > 0 ? static_cast<long long>(s + 0.5) : 0;
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

Progress::Output Progress::standardOutput() {
    Output out;
    out.terminal = platform::stdoutIsTerminal();
    out.columns = out.terminal ? platform::terminalColumns() : 80;
    out.write = [](const std::string& text) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    };
    out.now = [] { return Clock::now(); };
    return out;
}

Progress::Progress(std::string verb, std::uint64_t totalBytes)
    : Progress(std::move(verb), totalBytes, standardOutput()) {}

Progress::Progress(std::string verb, std::uint64_t totalBytes, Output output)
    : verb_(std::move(verb)), total_(totalBytes), out_(std::move(output)) {
    start_ = out_.now();
    lastShown_ = start_;
    samples_.push_back({start_, 0});
}

double Progress::rate(Clock::time_point now) {
    if (samples_.empty() || now - samples_.back().at >= std::chrono::milliseconds(250)) {
        samples_.push_back({now, done_});
    }
    while (samples_.size() > 2 && now - samples_[1].at >= kRateWindow)
        samples_.pop_front();
    const Sample& first = samples_.front();
    if (now - first.at < kRateAtLeast) return 0;
    return static_cast<double>(done_ - first.done) / seconds(now - first.at);
}

std::string Progress::amounts(Clock::time_point now) {
    std::string text = core::formatBinaryBytes(static_cast<double>(done_)) + " of " +
                       core::formatBinaryBytes(static_cast<double>(total_));
    const double r = rate(now);
    if (r > 0) {
        text += ", " + core::formatBinaryBytes(r) + "/s";
        if (done_ < total_) {
            text += ", " + formatDuration(static_cast<double>(total_ - done_) / r) + " left";
        }
    }
    return text;
}

void Progress::add(std::uint64_t bytes, const std::string& name) {
    done_ += bytes;
    if (finished_) return;
    const Clock::time_point now = out_.now();
    if (out_.terminal) {
        if (shown_ && now - lastShown_ < kBarEvery) return;
        lastShown_ = now;
        drawBar(name, now);
        return;
    }
    if (now - lastShown_ < kLineEvery) {
        rate(now);  // keeps the samples the speed is taken from
        return;
    }
    lastShown_ = now;
    shown_ = true;
    const int percent =
        total_ > 0 ? static_cast<int>(std::min<std::uint64_t>(done_, total_) * 100 / total_) : 100;
    out_.write(verb_ + ": " + std::to_string(percent) + " %, " + amounts(now) + "\n");
}

void Progress::drawBar(const std::string& name, Clock::time_point now) {
    const int barWidth = 24;
    const double f =
        total_ > 0 ? std::clamp(static_cast<double>(done_) / static_cast<double>(total_), 0.0, 1.0)
                   : 1.0;
    const int filled = static_cast<int>(f * barWidth);
    char head[64];
    std::snprintf(head, sizeof(head), "%-8s [%s%s] %3d%% ", verb_.c_str(),
                  std::string(filled, '#').c_str(), std::string(barWidth - filled, '-').c_str(),
                  static_cast<int>(f * 100));
    const std::string amount = amounts(now) + "  ";
    const int room = out_.columns - 1 - static_cast<int>(std::string(head).size()) -
                     static_cast<int>(amount.size());
    out_.write("\r\033[K" + std::string(head) + amount + tailColumns(name, room));
    shown_ = true;
}

void Progress::finish() {
    if (finished_) return;
    finished_ = true;
    if (!shown_) return;
    if (out_.terminal) {
        out_.write("\r\033[K");
        return;
    }
    out_.write(verb_ + ": " + core::formatBinaryBytes(static_cast<double>(done_)) + " in " +
               formatDuration(seconds(out_.now() - start_)) + "\n");
}

}  // namespace publish
