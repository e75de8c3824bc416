#pragma once

#include <string>

namespace testsupport {

// A local time stamp as the news carries it, seconds before now.
std::string newsTimeAgo(long seconds);
// The news the GUI tests' update server offers: one English item, two hours old.
std::string welcomeNews();

}  // namespace testsupport
