/*
 * Checks the life of a background worker: it runs the given work on a thread, logs what escapes
 * from it, and can be cancelled, stopped and started again. The tests hand lambdas to start() and
 * watch running(), cancelled() and shared counters. Work ends on another thread, so they either
 * poll with waitFor or call stop() before they look at results.
 */
#include "core/worker.h"

#ifndef _WIN32
#include <pthread.h>
#endif

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/app_env.h"
#include "tests/support/wait_for.h"

namespace {

using testsupport::LogTail;
using testsupport::waitFor;

class WorkerTest : public testsupport::AppEnvTest {
  protected:
    core::Worker worker_{"news"};
};

TEST_F(WorkerTest, EscapingExceptionsAreLoggedWithTheLabelAndClearRunning) {
    LogTail log;
    worker_.start([] { throw std::runtime_error("document exploded"); });
    // The log is counted as soon as running() turns false, so the worker has to write its line
    // before it clears that state.
    ASSERT_TRUE(waitFor(5000, [&] { return !worker_.running(); }));
    EXPECT_EQ(log.count("[ERROR] news: document exploded"), 1u);

    // An int carries no message, hence the fixed text. Starting again also shows that an exception
    // leaves the worker usable.
    worker_.start([] { throw 42; });
    ASSERT_TRUE(waitFor(5000, [&] { return !worker_.running(); }));
    EXPECT_EQ(log.count("[ERROR] news: unknown exception"), 1u);
}

TEST_F(WorkerTest, RunningFromStartUntilTheWorkEnds) {
    std::atomic<bool> release{false};
    worker_.start([&] {
        while (!release)
            std::this_thread::yield();
    });
    // The work cannot end before release is set, so this check does not race with it.
    EXPECT_TRUE(worker_.running());
    release = true;
    EXPECT_TRUE(waitFor(5000, [&] { return !worker_.running(); }));
}

TEST_F(WorkerTest, StartWaitsForThePreviousRunAndClearsTheCancelFlag) {
    std::atomic<int> finished{0};
    auto untilCancelled = [&] {
        while (!worker_.cancelled())
            std::this_thread::yield();
        ++finished;
    };
    worker_.start(untilCancelled);
    // Cancelling the previous run is what lets this start return.
    worker_.start([&] { ++finished; }, /*cancelPrevious=*/true);
    // The first work must have finished, but the second may or may not have run yet, so the count
    // is 1 or 2.
    EXPECT_GE(finished.load(), 1);
    EXPECT_FALSE(worker_.cancelled());
    // After stop() the second work is done too, which makes the count exactly 2.
    worker_.stop();
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(worker_.cancelled());
    EXPECT_FALSE(worker_.running());
}

#ifndef _WIN32  // Windows names threads by description, not through pthreads
TEST_F(WorkerTest, ThreadIsNamedAfterItsLabel) {
    auto nameOfWorker = [](const std::string& label) {
        core::Worker worker(label);
        std::string name;
        worker.start([&] {
            // Linux keeps 15 characters and a terminating zero, so the 19 characters of
            // "client-update check" are cut to "client-update c".
            char buf[16] = {};
            pthread_getname_np(pthread_self(), buf, sizeof(buf));
            name = buf;
        });
        // The thread writes to a local variable, so it must be finished before name is read.
        worker.stop();
        return name;
    };
    EXPECT_EQ(nameOfWorker("updater"), "updater");
    EXPECT_EQ(nameOfWorker("client-update check"), "client-update c");
}
#endif

}  // namespace
