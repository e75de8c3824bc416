#include "ui/text_fit.h"

#include <vector>

namespace ui {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Prefixes of 1, 2, 4, ... characters until one is wider than maxWidth. Returns where the
// characters start up to that prefix (the last entry ends it), or nothing when all of text fits.
// The walk goes at most twice as far as what fits, whatever the text's length.
bool firstTooWide(std::string_view text, float maxWidth, const WidthFn& width,
                  std::vector<std::size_t>& starts) {
    starts.assign(1, 0);
    for (std::size_t wanted = 1;; wanted *= 2) {
        std::size_t end = starts.back();
        while (starts.size() <= wanted && end < text.size()) {
            do {
                ++end;
            } while (end < text.size() && isContinuation(text[end]));
            starts.push_back(end);
        }
        if (width(text.substr(0, end)) > maxWidth) return true;
        if (end == text.size()) return false;
    }
}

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
        const std::size_t newline = text.find('\n', pos);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        const std::string_view whole = text.substr(pos, end - pos);
        out +=
            firstTooWide(whole, maxWidth, width, starts) ? whole.substr(0, starts.back()) : whole;
        if (newline == std::string_view::npos) break;
        out += '\n';
        pos = newline + 1;
    }
    return out;
}

}  // namespace ui
