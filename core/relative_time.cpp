#include "core/relative_time.h"

#include <climits>
#include <cstdint>
#include <cstdio>

#include "core/localisation.h"

namespace core {

namespace {

constexpr std::size_t kTimestampScanBytes = 128;

}  // namespace

std::string relativeTime(const std::string& timestamp) {
    return relativeTimeAt(timestamp, std::time(nullptr));
}

std::string relativeTimeAt(const std::string& timestamp, std::time_t now) {
    if (timestamp.empty()) return {};
    std::tm tm{};
    // The six numbers fit in far fewer bytes; the scan must not read a huge text every frame.
    const std::string head = timestamp.substr(0, kTimestampScanBytes);
    if (std::sscanf(head.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6) {
        return {};
    }
    if (tm.tm_year < INT_MIN + 1900 || tm.tm_mon == INT_MIN) return {};
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = 0;
    const std::time_t then = std::mktime(&tm);
    if (then == static_cast<std::time_t>(-1)) return {};
    std::int64_t seconds = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(then);
    if (seconds < 0) seconds = 0;
    if (seconds < 60) return tr("relNow");
    if (seconds < 3600) return tr("relMin", {{"n", std::to_string(seconds / 60)}});
    if (seconds <= 86399) return tr("relHour", {{"n", std::to_string(seconds / 3600)}});
    return tr("relDay", {{"n", std::to_string(seconds / 86400)}});
}

}  // namespace core
