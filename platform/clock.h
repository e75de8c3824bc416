#pragma once

#include <ctime>

namespace platform {

// Thread-safe conversion of a calendar time to local broken-down time.
bool localTime(std::time_t t, std::tm& out);

}  // namespace platform
