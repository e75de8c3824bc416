#pragma once

#include <string>

namespace publish {

// Well-formed UTF-8 as JSON requires it: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool isValidUtf8(const std::string& text);

}  // namespace publish
