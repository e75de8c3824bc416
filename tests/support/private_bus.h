#pragma once

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// A dbus-daemon of the test's own with a session-bus policy, no service activation and its socket
// in a temporary folder; stopped by its PID.
class PrivateBus {
  public:
    PrivateBus();
    ~PrivateBus();
    // Empty when the daemon did not start.
    const std::string& address() const { return address_; }

  private:
    TempDir dir_;
    ChildProcess daemon_;
    std::string address_;
};

}  // namespace testsupport
