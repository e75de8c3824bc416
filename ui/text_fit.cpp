#include "ui/text_fit.h"

#include <vector>

namespace ui {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Prefixes of 1, 2, 4, ... characters until one is wider than maxWidth. Returns where the
// characters start up to that prefix (the last entry ends it), or false when all of text fits
// (the last entry then ends the text, or its first line with lineOnly). The walk goes at most
// twice as far as what fits, whatever the text's length.
bool firstTooWide(std::string_view text, float maxWidth, const WidthFn& width,
                  std::vector<std::size_t>& starts, bool lineOnly = false) {
    starts.assign(1, 0);
    for (std::size_t wanted = 1;; wanted *= 2) {
        std::size_t end = starts.back();
        const auto atEnd = [&] { return end == text.size() || (lineOnly && text[end] == '\n'); };
        while (starts.size() <= wanted && !atEnd()) {
            do {
                ++end;
            } while (end < text.size() && isContinuation(text[end]));
            starts.push_back(end);
        }
        if (width(text.substr(0, end)) > maxWidth) return true;
        if (atEnd()) return false;
    }
}

// How far past a line's cut its line break is looked for: the rest of that line cannot show,
// and lines after a longer hidden rest are not drawn.
constexpr std::size_t kHiddenLineScan = 1024;

}  // namespace

std::string ellipsize(std::string_view text, float maxWidth, const WidthFn& width) {
    std::vector<std::size_t> starts;
    if (maxWidth <= 0.0f || !firstTooWide(text, maxWidth, width, starts)) {
        return std::string(text);
    }
    // Every prefix that fits with the ellipsis is shorter than the one that did not fit alone.
    const float ellipsisWidth = width(kEllipsis);
    std::size_t fits = 0;                     // index into starts of a prefix taken to fit
    std::size_t tooLong = starts.size() - 1;  // and of one known not to
    while (tooLong - fits > 1) {
        const std::size_t mid = fits + (tooLong - fits) / 2;
        if (width(text.substr(0, starts[mid])) + ellipsisWidth <= maxWidth) {
            fits = mid;
        } else {
            tooLong = mid;
        }
    }
    std::string out(text.substr(0, starts[fits]));
    out += kEllipsis;
    return out;
}

std::string visiblePart(std::string_view text, float maxWidth, std::size_t maxLines,
                        const WidthFn& width) {
    std::string out;
    std::vector<std::size_t> starts;
    std::size_t pos = 0;
    for (std::size_t line = 0; line < maxLines && pos < text.size(); ++line) {
        const std::string_view rest = text.substr(pos);
        const bool cut = firstTooWide(rest, maxWidth, width, starts, /*lineOnly=*/true);
        out += rest.substr(0, starts.back());
        // Where the next line starts: right here when the whole line showed, else within a
        // bounded look past the cut, never for the last line that can show.
        std::size_t lineEnd = pos + starts.back();
        if (cut) {
            if (line + 1 == maxLines) break;
            const std::string_view hidden = text.substr(lineEnd, kHiddenLineScan);
            const std::size_t newline = hidden.find('\n');
            if (newline == std::string_view::npos) break;
            lineEnd += newline;
        }
        if (lineEnd >= text.size()) break;
        out += '\n';
        pos = lineEnd + 1;
    }
    return out;
}

}  // namespace ui
