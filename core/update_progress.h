#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace core {

// What the main screen shows of an update pass.
struct UpdateProgress {
    float fileFraction = 0;     // downloads in flight, or 1 while merging
    float overallFraction = 0;  // bytes downloaded / bytes planned
    std::string text;           // localised status line
    double bytesPerSecond = 0;  // averaged over the last few seconds
    bool done = false;          // the pass finished and the client is usable
    bool failed = false;        // text is an error or a terminal notice: the button offers Retry
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;  // planned; 0 outside downloads
    double secondsLeft = -1;      // -1: not known
};

// The one progress record, written whole under its mutex and read as a copy.
class ProgressRecord {
  public:
    void write(const UpdateProgress& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = value;
    }
    UpdateProgress snapshot() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    // An error or notice: fractions and speed 0, done false, failed true.
    void setStatusText(const std::string& text) {
        UpdateProgress v;
        v.text = text;
        v.failed = true;
        write(v);
    }

  private:
    mutable std::mutex mutex_;
    UpdateProgress value_;
};

}  // namespace core
