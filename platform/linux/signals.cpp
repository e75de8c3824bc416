#include "platform/signals.h"

#include <signal.h>

namespace platform {

void ignoreBrokenPipe() {
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
