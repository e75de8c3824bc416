#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace platform::detail {

// isProcessRunning over another proc file system root (tests build a fake one).
bool isProcessRunningIn(const std::string& procRoot, const std::vector<std::string>& names);

}  // namespace platform::detail
