// A stdio stream over a descriptor that is checked to be a regular file. Linux only; its Windows
// counterpart, over a HANDLE, is windows/handle_stream.cpp.

#include "platform/linux/regular_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::detail {

std::FILE* regularStream(int fd) {
    if (fd < 0) return nullptr;
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* stream = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 &&
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        stream = fdopen(fd, "rb");
    }
    if (!stream) close(fd);
    return stream;
}

}  // namespace platform::detail
