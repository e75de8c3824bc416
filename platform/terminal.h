#pragma once

namespace platform {

// Whether standard output is an interactive terminal, and its width in columns (80 if unknown).
bool stdoutIsTerminal();
int terminalColumns();

}  // namespace platform
