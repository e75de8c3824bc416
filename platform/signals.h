#pragma once

namespace platform {

// A peer closing a connection must not end the process; libcurl is told not to touch signals.
void ignoreBrokenPipe();

// Ctrl-C and termination requests set a flag instead of ending the process, so that a
// command-line run can cancel its work cleanly.
void catchInterrupts();
bool interruptRequested();

}  // namespace platform
