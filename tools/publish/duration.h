#pragma once

#include <string>

namespace publish {

// "90", "90s", "30m", "24h", "7d"; a bare number counts hours. Negative when malformed.
double parseSeconds(const std::string& text);

}  // namespace publish
