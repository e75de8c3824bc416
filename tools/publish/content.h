#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/publish/progress.h"

namespace publish {

// Takes one block of bytes; false stops the reading.
using Sink = std::function<bool(const unsigned char* data, std::size_t size)>;
// Gives all its bytes to a sink, block by block; false when reading failed or the sink stopped.
// A source can be read again.
using Source = std::function<bool(const Sink& sink)>;

Source fileSource(const std::string& path);

struct Digest {
    std::string sha256;  // 64 lower-case hex digits
    std::uint64_t size = 0;
};

// Reads the source once through the progress bar. False when reading failed or Ctrl-C was
// pressed (platform::interruptRequested() tells).
bool hashSource(const Source& source, const std::string& name, Progress& progress, Digest& out);

}  // namespace publish
