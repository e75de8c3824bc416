#pragma once

namespace platform {

// A peer closing a connection must not end the process; libcurl is told not to touch signals.
void ignoreBrokenPipe();

}  // namespace platform
