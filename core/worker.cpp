/*
 * Runs a task on its own thread, joining the previous one first and logging what the task throws,
 * since an escaping exception would terminate the program.
 */
#include "core/worker.h"

#include <exception>

#include "base/log.h"
#include "platform/thread_name.h"

namespace core {

void Worker::start(std::function<void()> work, bool cancelPrevious) {
    if (cancelPrevious) cancel_ = true;
    if (thread_.joinable()) thread_.join();
    // Cleared only after the join, or the previous run could miss its cancel.
    cancel_ = false;
    running_ = true;
    thread_ = std::thread([this, work = std::move(work)] {
        platform::setCurrentThreadName(label_);
        try {
            work();
        } catch (const std::exception& e) {
            logError(label_ + ": " + e.what());
        } catch (...) {
            logError(label_ + ": unknown exception");
        }
        running_ = false;
    });
}

void Worker::stop() {
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace core
