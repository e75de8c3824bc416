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

}  // namespace

ProgressView::ProgressView() : terminal_(platform::stdoutIsTerminal()) {}

void ProgressView::show(const core::UpdateProgress& p) {
    // The status names files from the update server; their control characters stay escaped.
    const std::string status = core::escapeControls(p.text);
    if (!terminal_) {
        if (!status.empty() && status != lastText_) {
            std::printf("%3d%%  %s\n", static_cast<int>(p.overallFraction * 100), status.c_str());
            std::fflush(stdout);
        }
        lastText_ = status;
        return;
    }
    const int barWidth = 24;
    const float f = std::clamp(p.overallFraction, 0.0f, 1.0f);
    const int filled = static_cast<int>(f * barWidth);
    std::string bar = "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "]";
    char percent[16];
    std::snprintf(percent, sizeof(percent), " %3d%% ", static_cast<int>(f * 100));
    std::string tail = "  " + core::formatBytes(p.bytesPerSecond) + "/s";
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (f > 0.01f && f < 1.0f) tail += "  " + formatDuration(elapsed * (1 - f) / f) + " left";
    const int room = platform::terminalColumns() - 1 - static_cast<int>(bar.size()) -
                     static_cast<int>(std::char_traits<char>::length(percent)) -
                     static_cast<int>(tail.size());
    const std::string text = fitColumns(status, std::max(room, 0));
    std::printf("\r\033[K%s%s%s%s", bar.c_str(), percent, text.c_str(), tail.c_str());
    std::fflush(stdout);
    drawn_ = true;
}

void ProgressView::close() {
    if (drawn_) std::printf("\r\033[K");
    std::fflush(stdout);
    drawn_ = false;
}

}  // namespace cli
