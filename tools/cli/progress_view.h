#pragma once

#include <chrono>
#include <string>

#include "core/update_progress.h"

namespace cli {

// Shows an update's progress: a redrawn bar with the status, speed and time left on a
// terminal; otherwise plain lines, one per new status and one at most every kLineInterval while
// bytes arrive, with the bytes done of the total, the speed and the time left.
class ProgressView {
  public:
    static constexpr std::chrono::seconds kLineInterval{5};

    ProgressView();
    void show(const core::UpdateProgress& progress);
    // Ends the bar's line so that later output starts on a fresh one.
    void close();

  private:
    void showLine(const core::UpdateProgress& progress, const std::string& status);

    bool terminal_;
    bool drawn_ = false;
    std::string lastText_;
    std::chrono::steady_clock::time_point lastLine_;
};

}  // namespace cli
