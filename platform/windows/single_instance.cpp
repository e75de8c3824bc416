#include "platform/single_instance.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace platform {

bool acquireSingleInstance() {
    // Never closed: the system releases the mutex when the process ends.
    static const bool mayRun = [] {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Local\\BrevaneLauncher");
        if (!mutex) return true;  // the launcher runs rather than refusing to start
        return GetLastError() != ERROR_ALREADY_EXISTS;
    }();
    return mayRun;
}

void activateExistingWindow(const std::string& title) {
    // "GLFW30" is the class GLFW registers for its windows.
    HWND window = FindWindowW(L"GLFW30", detail::toWide(title).c_str());
    if (!window) return;
    ShowWindow(window, SW_SHOW);
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
}

// The second start shows the window itself; the first notices a visible window in its frame loop.
bool takeShowRequest() {
    return false;
}

}  // namespace platform
