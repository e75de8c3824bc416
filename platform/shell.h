#pragma once

#include <string>

namespace platform {

// Opens a folder, file or link with the desktop's default handler; the outcome is not reported.
void openWithShell(const std::string& pathOrUrl);

}  // namespace platform
