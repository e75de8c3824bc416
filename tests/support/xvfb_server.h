#pragma once

#include <sys/types.h>
#include <string>

namespace testsupport {

// A private Xvfb display for one test: started on a free display number, made the DISPLAY of
// this process, stopped by its PID.
class XvfbServer {
  public:
    explicit XvfbServer(const std::string& screen = "1920x1080x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string savedDisplay_;
    bool hadDisplay_ = false;
};

}  // namespace testsupport
