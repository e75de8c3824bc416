#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// Distinct bytes of a given size from a seed, random enough that deflate cannot shrink them: an
// archive of them is about as large as its content, and entries span many read blocks.
std::string noise(std::size_t size, unsigned seed);

}  // namespace testsupport
