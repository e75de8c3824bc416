#include "ui/text_fit.h"

namespace ui {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Drops the last character: its continuation bytes and the byte that leads them.
void dropLastCharacter(std::string& s) {
    while (!s.empty() && isContinuation(s.back()))
        s.pop_back();
    if (!s.empty()) s.pop_back();
}

}  // namespace

std::string ellipsize(std::string_view text, float maxWidth,
                      const std::function<float(std::string_view)>& width) {
    if (maxWidth <= 0.0f || width(text) <= maxWidth) return std::string(text);
    const float ellipsisWidth = width(kEllipsis);
    std::string copy(text);
    do {
        dropLastCharacter(copy);
    } while (!copy.empty() && width(copy) + ellipsisWidth > maxWidth);
    copy += kEllipsis;
    return copy;
}

}  // namespace ui
