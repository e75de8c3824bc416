#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace testsupport {

// Bytes the process read (files, pipes, page cache: /proc/self/io "rchar") while fn ran, not
// counting the query itself; none where the system does not count them.
std::optional<std::uint64_t> bytesReadDuring(const std::function<void()>& fn);

}  // namespace testsupport
