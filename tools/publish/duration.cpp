#include "tools/publish/duration.h"

#include <cstdlib>

namespace publish {

double parseSeconds(const std::string& text) {
    if (text.empty()) return -1;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !(value >= 0)) return -1;
    const std::string unit(end);
    if (unit.empty() || unit == "h") return value * 3600;
    if (unit == "s") return value;
    if (unit == "m") return value * 60;
    if (unit == "d") return value * 86400;
    return -1;
}

}  // namespace publish
