#pragma once

#include <ctime>
#include <string>

namespace core {

// How long ago a "YYYY-MM-DDTHH:MM:SS" local timestamp was ("5m ago"); empty when unparseable.
std::string relativeTime(const std::string& timestamp);
std::string relativeTimeAt(const std::string& timestamp, std::time_t now);

}  // namespace core
