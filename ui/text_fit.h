#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Fitting text from the server into the room it has on screen, at a cost that depends on that
// room and not on the text's length.
namespace ui {

// Width of a piece of text; it never shrinks as the piece grows.
using WidthFn = std::function<float(std::string_view)>;

// The text as drawn within maxWidth: unchanged when it fits (or maxWidth <= 0), otherwise cut
// after a whole UTF-8 character and ended with U+2026 so that the result fits; just the ellipsis
// when not even one character does.
std::string ellipsize(std::string_view text, float maxWidth, const WidthFn& width);

// What of text can show within maxWidth and maxLines lines: each of the first maxLines lines
// cut after the first character that reaches past maxWidth. Drawn, it looks exactly like the
// whole text under a clip of that size, except that lines below a cut line whose hidden rest is
// longer than 1 KiB are left out: finding them would read the whole text at every frame.
std::string visiblePart(std::string_view text, float maxWidth, std::size_t maxLines,
                        const WidthFn& width);

}  // namespace ui
