#pragma once

#include <chrono>
#include <string>

#include "core/update_progress.h"

namespace cli {

// Shows an update's progress: a redrawn bar with the status, speed and time left on a
// terminal; one plain line per new status otherwise.
class ProgressView {
  public:
    ProgressView();
    void show(const core::UpdateProgress& progress);
    // Ends the bar's line so that later output starts on a fresh one.
    void close();

  private:
    bool terminal_;
    bool drawn_ = false;
    std::string lastText_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace cli
