#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace publish {

// A bar over a known number of bytes, redrawn at most ten times a second, on a terminal only.
class Progress {
  public:
    Progress(std::string verb, std::uint64_t totalBytes);
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void add(std::uint64_t bytes, const std::string& name);
    // Clears the bar's line.
    void finish();

  private:
    void draw(const std::string& name);

    std::string verb_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    bool terminal_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace publish
