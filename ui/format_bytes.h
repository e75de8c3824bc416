#pragma once

#include <string>

namespace ui {

// A byte count for people: "0 B" for zero or less, else one decimal and the largest unit of
// B, KB, MB, GB, TB that keeps the number at 1 or more ("1.5 KB", "500.0 B").
std::string formatBytes(double bytes);

}  // namespace ui
