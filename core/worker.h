#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace core {

// One background task slot: at most one thread at a time, a cancel flag the work polls and a
// running flag the main thread reads. An exception escaping the work is logged with the label.
class Worker {
  public:
    explicit Worker(std::string label) : label_(std::move(label)) {}
    ~Worker() { stop(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Joins the previous run (cancelling it first when asked), then runs work on a new thread.
    // The running flag is already set when this returns.
    void start(std::function<void()> work, bool cancelPrevious = false);
    // Sets the cancel flag and joins.
    void stop();

    bool running() const { return running_.load(); }
    bool cancelled() const { return cancel_.load(); }
    const std::atomic<bool>& cancelFlag() const { return cancel_; }
    std::atomic<bool>& cancelFlag() { return cancel_; }
    const std::string& label() const { return label_; }

  private:
    std::string label_;
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
};

}  // namespace core
