#include "tools/cli/progress_view.h"

#include <algorithm>
#include <cstdio>

#include "core/format_bytes.h"
#include "core/safe_text.h"
#include "platform/terminal.h"

namespace cli {

namespace {

std::string formatDuration(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600) {
        std::snprintf(buf, sizeof(buf), "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof(buf), "%ld:%02ld", s / 60, s % 60);
    }
    return buf;
}

// Cuts text to at most width code points, never inside a UTF-8 sequence.
std::string fitColumns(const std::string& text, int width) {
    int columns = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++columns > width) return text.substr(0, i);
    }
    return text;
}

int percentOf(const core::UpdateProgress& p) {
    return static_cast<int>(std::clamp(p.overallFraction, 0.0f, 1.0f) * 100);
}

// "  192.0 KB/s" while bytes arrive; nothing before they do and while data.zip is rebuilt.
std::string speed(const core::UpdateProgress& p) {
    return p.bytesPerSecond > 0 ? "  " + core::formatBytes(p.bytesPerSecond) + "/s" : "";
}

// "  1.2 MB of 3.4 MB  192.0 KB/s  0:12 left"; nothing before the downloads begin.
std::string transferFigures(const core::UpdateProgress& p) {
    if (p.bytesTotal <= 0) return "";
    std::string out = "  " + core::formatBytes(static_cast<double>(p.bytesDone)) + " of " +
                      core::formatBytes(static_cast<double>(p.bytesTotal)) + speed(p);
    if (p.secondsLeft > 0) out += "  " + formatDuration(p.secondsLeft) + " left";
    return out;
}

}  // namespace

ProgressView::ProgressView() : terminal_(platform::stdoutIsTerminal()) {}

void ProgressView::show(const core::UpdateProgress& p) {
    // The status names files from the update server; their control characters stay escaped.
    const std::string status = core::escapeControls(p.text);
    if (!terminal_) {
        showLine(p, status);
        return;
    }
    const int barWidth = 24;
    const float f = std::clamp(p.overallFraction, 0.0f, 1.0f);
    const int filled = static_cast<int>(f * barWidth);
    std::string bar = "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "]";
    char percent[16];
    std::snprintf(percent, sizeof(percent), " %3d%% ", percentOf(p));
    std::string tail = speed(p);
    if (p.secondsLeft > 0 && f < 1.0f) tail += "  " + formatDuration(p.secondsLeft) + " left";
    const int room = platform::terminalColumns() - 1 - static_cast<int>(bar.size()) -
                     static_cast<int>(std::char_traits<char>::length(percent)) -
                     static_cast<int>(tail.size());
    const std::string text = fitColumns(status, std::max(room, 0));
    std::printf("\r\033[K%s%s%s%s", bar.c_str(), percent, text.c_str(), tail.c_str());
    std::fflush(stdout);
    drawn_ = true;
}

// A log or a pipe gets no redrawn bar: a line on each new status, and while bytes arrive one at
// most every kLineInterval, so that a long download is seen to move.
void ProgressView::showLine(const core::UpdateProgress& p, const std::string& status) {
    const auto now = std::chrono::steady_clock::now();
    const bool changed = !status.empty() && status != lastText_;
    const bool due = p.bytesTotal > 0 && now - lastLine_ >= kLineInterval;
    lastText_ = status;
    if (!changed && !due) return;
    std::printf("%3d%%  %s%s\n", percentOf(p), status.c_str(), transferFigures(p).c_str());
    std::fflush(stdout);
    lastLine_ = now;
}

void ProgressView::close() {
    if (drawn_) std::printf("\r\033[K");
    std::fflush(stdout);
    drawn_ = false;
}

}  // namespace cli
