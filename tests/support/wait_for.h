#pragma once

#include <functional>

namespace testsupport {

// Polls predicate every few milliseconds until it holds or timeoutMs passed.
bool waitFor(int timeoutMs, const std::function<bool()>& predicate);

}  // namespace testsupport
