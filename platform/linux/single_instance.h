#pragma once

#include <string>

#include "platform/single_instance.h"

namespace platform::detail {

// Where the lock and the request socket live ($XDG_RUNTIME_DIR, else the temporary folder).
std::string instanceLockPath();
std::string instanceSocketPath();

}  // namespace platform::detail
