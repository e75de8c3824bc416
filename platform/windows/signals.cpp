#include "platform/signals.h"

#include <windows.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            interrupted = true;
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

// Windows has no broken-pipe signal: a closed peer is an error of the call.
void ignoreBrokenPipe() {}

void catchInterrupts() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool interruptRequested() {
    return interrupted;
}

}  // namespace platform
