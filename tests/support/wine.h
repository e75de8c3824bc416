#pragma once

namespace testsupport {

// True when the test runs under Wine, whose TLS and timing differ from Windows' own.
bool underWine();

}  // namespace testsupport
