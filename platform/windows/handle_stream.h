#pragma once

#include <windows.h>

#include <cstdio>

namespace platform::detail {

// A stream over handle, a file opened for reading, when it is a regular file on disk (not a
// folder, pipe or device); the handle then belongs to the stream. Otherwise the handle is closed
// and the result is null.
std::FILE* regularStream(HANDLE handle);

// A stream over handle, a file opened for writing; the handle then belongs to the stream.
// Otherwise the handle is closed and the result is null.
std::FILE* writeStream(HANDLE handle);
// The same for a file opened to be written at its end: every write goes there.
std::FILE* appendStream(HANDLE handle);

}  // namespace platform::detail
