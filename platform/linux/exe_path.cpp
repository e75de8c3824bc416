/*
 * Reads the running program's path from the /proc/self/exe link; empty on failure.
 */
#include "platform/exe_path.h"

#include <limits.h>
#include <unistd.h>

namespace platform {

std::string executablePath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf));
    // readlink cuts a long path without an error, so a full buffer counts as failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf)) return {};
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace platform
