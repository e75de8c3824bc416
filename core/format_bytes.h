#pragma once

#include <string>

namespace core {

// "0 B" for v <= 0, else one decimal in B, KB, MB, GB or TB: 1536 -> "1.5 KB".
std::string formatBytes(double v);

}  // namespace core
