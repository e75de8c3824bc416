#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace platform::detail {

// The command line that hands exe and args to a program as they are: each argument quoted the
// way the C runtime's parser (CommandLineToArgvW) reads it back, quotes and backslashes too.
std::wstring commandLine(const std::string& exe, const std::vector<std::string>& args);

}  // namespace platform::detail
