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

std::string formatBinaryBytes(double bytes) {
    if (!(bytes > 0.0)) return "0 B";
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    // The value as printed: 1023.96 KiB must read "1.0 MiB", not "1024.0 KiB".
    const auto shown = [bytes](int i) {
        const double v = bytes / std::pow(1024.0, i);
        return i == 0 ? std::round(v) : std::round(v * 10) / 10;
    };
    int i = 0;
    while (i < 4 && shown(i) >= 1024)
        ++i;
    char text[64];
    if (i == 0) {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", bytes / std::pow(1024.0, i), kUnits[i]);
    }
    return text;
}

}  // namespace core
