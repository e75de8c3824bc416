#pragma once

#include <string>

namespace platform {

// Names the calling thread for debuggers and process listings; the system may shorten it.
void setCurrentThreadName(const std::string& name);

}  // namespace platform
