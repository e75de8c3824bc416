#pragma once

namespace testsupport {

// A loopback port that nobody listened on a moment ago (0 when none could be had). Another
// program may take it meanwhile: a server that binds it retries, a test that wants refused
// connections only loses its point, never its result.
int freeLoopbackPort();

}  // namespace testsupport
