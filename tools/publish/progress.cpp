#include "tools/publish/progress.h"

#include <algorithm>
#include <cstdio>

#include "core/format_bytes.h"
#include "platform/terminal.h"

namespace publish {

namespace {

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

}  // namespace

Progress::Progress(std::string verb, std::uint64_t totalBytes)
    : verb_(std::move(verb)), total_(totalBytes), terminal_(platform::stdoutIsTerminal()) {}

void Progress::add(std::uint64_t bytes, const std::string& name) {
    done_ += bytes;
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    draw(name);
}

void Progress::draw(const std::string& name) {
    const int barWidth = 24;
    const double f =
        total_ > 0 ? std::clamp(static_cast<double>(done_) / static_cast<double>(total_), 0.0, 1.0)
                   : 1.0;
    const int filled = static_cast<int>(f * barWidth);
    char head[64];
    std::snprintf(head, sizeof(head), "%-8s [%s%s] %3d%% ", verb_.c_str(),
                  std::string(filled, '#').c_str(), std::string(barWidth - filled, '-').c_str(),
                  static_cast<int>(f * 100));
    const std::string amount = core::formatBytes(static_cast<double>(done_)) + " / " +
                               core::formatBytes(static_cast<double>(total_)) + "  ";
    const int room = platform::terminalColumns() - 1 - static_cast<int>(std::string(head).size()) -
                     static_cast<int>(amount.size());
    std::printf("\r\033[K%s%s%s", head, amount.c_str(), tailColumns(name, room).c_str());
    std::fflush(stdout);
    drawn_ = true;
}

void Progress::finish() {
    if (drawn_) std::printf("\r\033[K");
    std::fflush(stdout);
    drawn_ = false;
}

}  // namespace publish
