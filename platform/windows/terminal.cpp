/*
 * Tests whether standard output is a character device and measures the console window's width.
 */
#include "platform/terminal.h"

#include <windows.h>

#include <io.h>

#include <cstdio>

namespace platform {

bool stdoutIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

int terminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        // Both edges are inclusive: Left 0 and Right 119 give 120 columns.
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return 80;
}

}  // namespace platform
