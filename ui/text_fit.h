#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ui {

// The text as drawn within maxWidth: unchanged when it fits (or maxWidth <= 0), otherwise cut
// after a whole UTF-8 character and ended with U+2026 so that the result fits; just the ellipsis
// when not even one character does. width measures a piece of text.
std::string ellipsize(std::string_view text, float maxWidth,
                      const std::function<float(std::string_view)>& width);

}  // namespace ui
