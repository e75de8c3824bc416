#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace publish {

// Progress over a known number of bytes, with the speed of the last few seconds and the time
// left. On a terminal: a bar redrawn at most ten times a second and cleared at the end.
// Otherwise (a log, a pipe): a plain line every few seconds, and a closing one when there was
// any, so a short run prints nothing.
class Progress {
  public:
    using Clock = std::chrono::steady_clock;
    // Where the progress goes: standard output and the steady clock, or a test's.
    struct Output {
        bool terminal = false;
        int columns = 80;
        std::function<void(const std::string&)> write;
        std::function<Clock::time_point()> now;
    };
    static Output standardOutput();

    Progress(std::string verb, std::uint64_t totalBytes);
    Progress(std::string verb, std::uint64_t totalBytes, Output output);
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void add(std::uint64_t bytes, const std::string& name);
    // Clears the bar, or writes the closing line. Called again, does nothing.
    void finish();

  private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t done;
    };
    // Bytes per second over the last few seconds; 0 while too little is known.
    double rate(Clock::time_point now);
    std::string amounts(Clock::time_point now);
    void drawBar(const std::string& name, Clock::time_point now);

    std::string verb_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    Output out_;
    Clock::time_point start_;
    Clock::time_point lastShown_;
    std::deque<Sample> samples_;
    bool shown_ = false;
    bool finished_ = false;
};

// "0:07", "12:34", "1:02:03".
std::string formatDuration(double seconds);

}  // namespace publish
