#pragma once

#include <string>

namespace core {

// "0 B" for v <= 0, else one decimal in B, KB, MB, GB or TB: 1536 -> "1.5 KB".
std::string formatBytes(double v);

// The same count in units named for their factor of 1024: "500 B", "1.5 KiB", "2.3 MiB",
// "4.0 GiB", "1.0 TiB".
std::string formatBinaryBytes(double v);

}  // namespace core
