#pragma once

#include <cstddef>
#include <string_view>

// Well-formed UTF-8 as JSON requires it: no overlong forms, no surrogates, nothing above
// U+10FFFF.
namespace core {

// Length of the well-formed sequence at the start of s (1 to 4), or 0 when the bytes there are
// not one (a stray continuation byte, an overlong form, a surrogate, a value past U+10FFFF or a
// sequence cut short). s must not be empty.
std::size_t utf8SequenceLength(std::string_view s);

bool isValidUtf8(std::string_view text);

}  // namespace core
