#include "core/format_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace core {

std::string formatBytes(double bytes) {
    if (!(bytes > 0.0)) return "0 B";
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    const double exponent = std::clamp(std::trunc(std::log(bytes) / std::log(1024.0)), 0.0, 4.0);
    const int i = static_cast<int>(exponent);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", bytes / std::pow(1024.0, i), kUnits[i]);
    return text;
}

}  // namespace core
