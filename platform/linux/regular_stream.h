#pragma once

#include <cstdio>

namespace platform::detail {

// A stream over fd, a file opened for reading with O_NONBLOCK (so that a FIFO put in a regular
// file's place cannot make the open wait), when it is a regular file; the descriptor is then
// blocking again. Otherwise fd is closed and the result is null.
std::FILE* regularStream(int fd);

}  // namespace platform::detail
