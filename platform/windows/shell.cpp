/*
 * Hands a path or URL to the shell's "open" verb and reports no result.
 */
#include "platform/shell.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/windows/wide.h"

namespace platform {

void openWithShell(const std::string& pathOrUrl) {
    ShellExecuteW(nullptr, L"open", detail::toWide(pathOrUrl).c_str(), nullptr, nullptr,
                  SW_SHOWNORMAL);
}

}  // namespace platform
