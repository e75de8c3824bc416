/*
 * Converts to local time through localtime_r, which fills the caller's struct and no shared one.
 */
#include "platform/clock.h"

namespace platform {

bool localTime(std::time_t t, std::tm& out) {
    return localtime_r(&t, &out) != nullptr;
}

}  // namespace platform
