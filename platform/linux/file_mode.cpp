/*
 * Adds execute permission to files and recognizes programs by their first bytes, either an ELF
 * mark or a "#!" script line.
 */
#include "platform/file_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"

namespace platform {

bool makeExecutable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        core::logWarn("makeExecutable failed: " + path + " (err=" + std::to_string(errno) + ")");
        return false;
    }
    const mode_t mode = st.st_mode & 07777;
    // Moves each read bit onto the execute bit of the same class, so whoever may read may also
    // run: 0640 becomes 0750.
    const mode_t wanted = mode | ((mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2);
    // Skipping chmod lets an already executable file pass even when another user owns it.
    if (wanted == mode) return true;
    if (chmod(path.c_str(), wanted) != 0) {
        core::logWarn("makeExecutable failed: " + path + " (err=" + std::to_string(errno) + ")");
        return false;
    }
    return true;
}

bool hasExecutableHeader(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char head[4] = {};
    ssize_t n;
    while ((n = read(fd, head, sizeof(head))) < 0 && errno == EINTR) {
    }
    close(fd);
    // Checking n keeps a shorter file from matching; a script needs only two bytes.
    if (n >= 4 && std::memcmp(head,
                              "\x7f"
                              "ELF",
                              4) == 0)
        return true;
    return n >= 2 && head[0] == '#' && head[1] == '!';
}

}  // namespace platform
