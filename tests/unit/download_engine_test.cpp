/*
 * Runs core::DownloadEngine against an HTTPS test server and checks what lands on disk, what was
 * requested, what the callbacks were told and what was logged. A test publishes content through
 * item(), may bend the server's answers with failWith(), then queues the item for runAll() or
 * hands it straight to downloadVerified(). Recorder takes the callbacks from the worker threads
 * under one mutex, so its totals can be read during a run. Faults and planted .part files have to
 * be in place before the run starts, since they shape its first request.
 */
#include "core/download_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "core/sha256.h"
#include "core/staging_area.h"
#include "tests/support/https_server.h"
#include "tests/support/wait_for.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string sha256Of(const std::string& bytes) {
    core::Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.finishHex();
}

// Byte i is the low 8 bits of i * 31 + seed * 7, so seed 1 starts 7, 38, 69. The bytes repeat
// after 256, and seeds less than 256 apart differ at every position. The resume tests cut at
// offsets such as 30000, which is 48 past a multiple of 256, so a body restarted from byte 0 there
// would not compare equal.
std::string pattern(std::size_t size, int seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 31 + seed * 7) & 0xff);
    return s;
}

// Everything the engine reported, gathered from its worker threads.
class Recorder {
  public:
    // The lambdas hold a bare this, so the Recorder must outlive the engine that calls them. The
    // fixture's rec_ does, and tests with a Recorder of their own declare it before the engine,
    // which is then destroyed first.
    core::DownloadCallbacks callbacks() {
        core::DownloadCallbacks cb;
        cb.onFileStart = [this](const std::string& rel, int slot) {
            std::lock_guard<std::mutex> lock(m_);
            started_.emplace_back(rel, slot);
        };
        cb.onBytes = [this](std::int64_t delta) {
            {
                std::lock_guard<std::mutex> lock(m_);
                net_ += delta;
                deltas_.push_back(delta);
                // Counts how often bytes were taken back, not how many: one failed attempt of
                // 70000 bytes adds 1 here and lowers net_ by 70000.
                if (delta < 0) ++givenBack_;
            }
            // Sent after the inner block has released m_, so a woken waitForBytes() can take the
            // mutex at once.
            cv_.notify_all();
        };
        cb.onFileProgress = [this](int slot, float fraction) {
            std::lock_guard<std::mutex> lock(m_);
            if (fraction < 0.0f || fraction > 1.0f) badFraction_ = true;
            lastFraction_[slot] = fraction;
        };
        cb.onFileDone = [this](const std::string& rel, int slot) {
            std::lock_guard<std::mutex> lock(m_);
            done_.emplace_back(rel, slot);
        };
        cb.onFileFailed = [this](const std::string& rel) {
            std::lock_guard<std::mutex> lock(m_);
            failed_.push_back(rel);
        };
        return cb;
    }

    // Waits until the net byte count reaches n.
    bool waitForBytes(std::int64_t n) {
        std::unique_lock<std::mutex> lock(m_);
        // The limit of 20 s turns a transfer that hangs into a failed assertion instead of an
        // endless test. The result is the state at wake-up; net_ may drop again later when an
        // attempt fails.
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return net_ >= n; });
    }

    std::int64_t net() const {
        std::lock_guard<std::mutex> lock(m_);
        return net_;
    }
    int givenBack() const {
        std::lock_guard<std::mutex> lock(m_);
        return givenBack_;
    }
    std::vector<std::int64_t> deltas() const {
        std::lock_guard<std::mutex> lock(m_);
        return deltas_;
    }
    bool badFraction() const {
        std::lock_guard<std::mutex> lock(m_);
        return badFraction_;
    }
    std::map<int, float> lastFraction() const {
        std::lock_guard<std::mutex> lock(m_);
        return lastFraction_;
    }
    std::vector<std::pair<std::string, int>> started() const {
        std::lock_guard<std::mutex> lock(m_);
        return started_;
    }
    std::vector<std::pair<std::string, int>> done() const {
        std::lock_guard<std::mutex> lock(m_);
        return done_;
    }
    std::vector<std::string> failed() const {
        std::lock_guard<std::mutex> lock(m_);
        return failed_;
    }

  private:
    // Guards the fields below except cv_, which waits on it. Mutable because the const getters
    // lock it too, which lets a test call them while workers are still reporting.
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::int64_t net_ = 0;
    int givenBack_ = 0;
    std::vector<std::int64_t> deltas_;
    bool badFraction_ = false;
    std::map<int, float> lastFraction_;
    std::vector<std::pair<std::string, int>> started_;
    std::vector<std::pair<std::string, int>> done_;
    std::vector<std::string> failed_;
};

// Gives each test its own destination folder and recorder. item(), failWith() and rangesAsked()
// build the same server path under /files/, so they must be given the same relPath to refer to the
// same file.
class DownloadEngineTest : public HttpsServerTest {
  protected:
    TempDir dest_;
    Recorder rec_;

    // Serves content under /files/<relPath> and describes it as a verified item.
    core::DownloadItem item(const std::string& relPath, const std::string& content) {
        server_.serve("/files/" + relPath, content);
        core::ManifestEntry entry;
        entry.sha256 = sha256Of(content);
        entry.size = content.size();
        core::DownloadItem it = core::makeDownloadItem(server_.url("/files"), relPath, entry);
        // Files go to the temporary folder by default. Tests that need the client folder clear
        // destDir afterwards; partFiles() then no longer sees their parts, so they use partsIn().
        it.destDir = dest_.path();
        return it;
    }

    std::string target(const std::string& relPath) const { return dest_.file(relPath); }

    // Searches by extension through the whole destination, .staging/parts included, so a finished
    // file that happens to end in .part is listed as well. Directory order is unspecified; the
    // tests therefore compare with at most one entry.
    std::vector<std::string> partFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dest_.path())) {
            if (e.path().extension() == ".part") out.push_back(e.path().generic_u8string());
        }
        return out;
    }

    void failWith(const std::string& relPath, const Fault& fault) {
        server_.setFault("/files/" + relPath, fault);
    }

    // A part that an interrupted download left in folder for digest, last written long ago when
    // stale is set.
    static std::string plantPart(const std::string& folder, const std::string& digest,
                                 const std::string& bytes, bool stale = false) {
        // The name carries the digest of the wanted file whatever the bytes are, which is how a
        // part with wrong content still gets picked up in
        // AWrongLeftoverFailsTheDigestAndTheRetryStartsOver.
        const std::string path = folder + "/.staging/parts/" + core::uniqueName(digest, ".part");
        writeFile(path, bytes);
        if (stale) {
            fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
        }
        return path;
    }

    // The part files below folder.
    static std::vector<std::string> partsIn(const std::string& folder) {
        std::vector<std::string> out;
        // Iterating a missing directory would throw, and the folder may not have been created yet.
        if (!fs::exists(folder)) return out;
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            if (e.path().extension() == ".part") out.push_back(e.path().string());
        }
        return out;
    }

    // The Range headers of the requests for relPath, in order ("" for none).
    std::vector<std::string> rangesAsked(const std::string& relPath) const {
        // The length is the number of requests, so an empty result means nothing was asked of the
        // server, while one empty string means one request for the whole file.
        std::vector<std::string> out;
        for (const ServedRequest& r : server_.requests("/files/" + relPath))
            out.push_back(r.range);
        return out;
    }
};

// Workers are held to 1 to 6, retries to 0 or more and the stall timeout to 1000 ms or more. So
// (64, 0, -5) becomes 6, 0 and 1000, while a stall timeout of 1001 passes unrounded.
TEST(DownloadEngineSettings, AreClamped) {
    struct Case {
        int workers, retries, stallMs;
        int expWorkers, expRetries, expStallMs;
    } cases[] = {
        {0, -1, 10, 1, 0, 1000},    {-3, 0, 1000, 1, 0, 1000},    {1, 3, 1001, 1, 3, 1001},
        {2, 3, 60000, 2, 3, 60000}, {6, 5, 600000, 6, 5, 600000}, {7, 3, 60000, 6, 3, 60000},
        {64, 0, -5, 6, 0, 1000},
    };
    for (const Case& c : cases) {
        core::DownloadEngine e(c.workers, c.retries, c.stallMs, {});
        EXPECT_EQ(e.workers(), c.expWorkers) << c.workers;
        EXPECT_EQ(e.retries(), c.expRetries) << c.retries;
        EXPECT_EQ(e.stallMs(), c.expStallMs) << c.stallMs;
    }
}

// Full run with more files than workers: 12 files of 1000 to 88109 bytes on 3 workers, 534654
// bytes together, so slots are reused.
TEST_F(DownloadEngineTest, DownloadsVerifiesAndPlacesEveryFile) {
    core::DownloadEngine engine(3, 3, 60000, rec_.callbacks());
    std::int64_t total = 0;
    std::set<std::string> names;
    for (int i = 0; i < 12; ++i) {
        // The space and the plus sign must survive the trip through the URL: even numbers give
        // names like dir0/sub dir/f0+x.bin, odd ones dir1/sub dir/f1.dll.
        const std::string rel = "dir" + std::to_string(i % 3) + "/sub dir/f" + std::to_string(i) +
                                (i % 2 ? ".dll" : "+x.bin");
        const std::string content = pattern(1000 + i * 7919, i);
        total += static_cast<std::int64_t>(content.size());
        engine.add(item(rel, content));
        names.insert(rel);
    }
    // An old target is replaced; a file named as the target's part, which a manifest may list
    // as a file of its own, is not touched.
    writeFile(target("dir0/sub dir/f0+x.bin"), "old version");
    const std::string namedLikeAPart = target("dir0/sub dir/f0+x.bin.part");
    writeFile(namedLikeAPart, std::string(500000, 'j'));

    std::atomic<bool> cancel{false};
    EXPECT_TRUE(engine.runAll(&cancel).empty());

    for (int i = 0; i < 12; ++i) {
        const std::string rel = "dir" + std::to_string(i % 3) + "/sub dir/f" + std::to_string(i) +
                                (i % 2 ? ".dll" : "+x.bin");
        EXPECT_EQ(readFile(target(rel)), pattern(1000 + i * 7919, i)) << rel;
    }
    EXPECT_EQ(readFile(namedLikeAPart), std::string(500000, 'j'));
    EXPECT_EQ(partFiles(), std::vector<std::string>{namedLikeAPart});
    EXPECT_EQ(rec_.net(), total);
    EXPECT_EQ(rec_.givenBack(), 0);
    EXPECT_FALSE(rec_.badFraction());
    for (const auto& [slot, fraction] : rec_.lastFraction())
        EXPECT_EQ(fraction, 1.0f) << slot;
    auto done = rec_.done();
    ASSERT_EQ(done.size(), 12u);
    for (const auto& [rel, slot] : done) {
        EXPECT_EQ(names.count(rel), 1u) << rel;
        EXPECT_TRUE(slot >= 0 && slot < 3) << slot;
    }
    EXPECT_TRUE(rec_.failed().empty());
}

// Three retries make four attempts, and the server spoils the first three. The waits between them
// double from 500 ms.
TEST_F(DownloadEngineTest, WrongBytesThreeTimesThenRightSucceedsAfterBackOff) {
    core::DownloadEngine engine(1, 3, 60000, rec_.callbacks());
    const std::string content = pattern(70000, 1);
    engine.add(item("a.bin", content));
    Fault fault;
    fault.wrongTimes = 3;
    failWith("a.bin", fault);
    LogTail log;

    EXPECT_TRUE(engine.runAll(nullptr).empty());

    EXPECT_EQ(readFile(target("a.bin")), content);
    EXPECT_EQ(log.count("hash mismatch for a.bin (got "), 3u);
    auto seen = server_.requests("/files/a.bin");
    ASSERT_EQ(seen.size(), 4u);
    const int waits[] = {500, 1000, 2000};
    for (int i = 0; i < 3; ++i) {
        // Gaps are measured between requests as the server saw them, so they hold the wait plus
        // the transfer and hashing. The margin of 450 ms keeps the ranges apart: the first ends at
        // 950 ms, before the second wait of 1000 ms.
        const auto gap = seen[i + 1].at - seen[i].at;
        EXPECT_GE(gap, milliseconds(waits[i])) << "wait " << i;
        EXPECT_LT(gap, milliseconds(waits[i] + 450)) << "wait " << i;
    }
    EXPECT_EQ(rec_.net(), static_cast<std::int64_t>(content.size()));
    // Each spoiled attempt takes back its bytes in a single negative delta, so the net is one copy
    // of the file, not four.
    EXPECT_EQ(rec_.givenBack(), 3);
    EXPECT_EQ(rec_.done().size(), 1u);
}

TEST_F(DownloadEngineTest, WrongBytesEveryTimeFailsOnceWithNetZeroBytes) {
    core::DownloadEngine engine(2, 3, 60000, rec_.callbacks());
    const std::string content = pattern(50000, 2);
    const core::DownloadItem bad = item("bad.bin", content);
    engine.add(bad);
    Fault fault;
    fault.wrongTimes = 4;
    failWith("bad.bin", fault);
    LogTail log;

    auto failed = engine.runAll(nullptr);

    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].relPath, "bad.bin");
    EXPECT_EQ(failed[0].sha256, bad.sha256);
    auto mismatches = log.matching("hash mismatch for bad.bin (got ");
    ASSERT_EQ(mismatches.size(), 4u);
    EXPECT_NE(mismatches[0].find(", expected " + bad.sha256 + ")"), std::string::npos);
    EXPECT_NE(mismatches[0].find("[WARN]"), std::string::npos);
    EXPECT_EQ(rec_.failed(), std::vector<std::string>{"bad.bin"});
    EXPECT_TRUE(rec_.done().empty());
    EXPECT_EQ(rec_.net(), 0);
    EXPECT_FALSE(fs::exists(target("bad.bin")));
    EXPECT_TRUE(partFiles().empty());
}

// A download that passed its digest is kept while just the final rename is repeated: with 2
// retries there is 1 request and 3 failed replaces. Fetching again would not help, since the
// target is what stands in the way.
TEST_F(DownloadEngineTest, TargetThatCannotBeReplacedIsDownloadedOnceAndFails) {
    core::DownloadEngine engine(1, 2, 60000, rec_.callbacks());
    engine.add(item("locked.dll", pattern(30000, 3)));
    // A non-empty folder in the target's place cannot be renamed over, even by root.
    writeFile(target("locked.dll/inner"), "in use");
    LogTail log;

    EXPECT_EQ(engine.runAll(nullptr).size(), 1u);

    EXPECT_EQ(server_.requestCount("/files/locked.dll"), 1u);
    EXPECT_EQ(
        log.count("could not replace locked.dll - the game may still be running (file in use)"),
        3u);
    EXPECT_EQ(rec_.failed(), std::vector<std::string>{"locked.dll"});
    EXPECT_TRUE(rec_.done().empty());
    EXPECT_EQ(rec_.net(), 0);
    EXPECT_TRUE(partFiles().empty());
    EXPECT_EQ(readFile(target("locked.dll/inner")), "in use");
}

// A cancel must break the wait between two attempts. The item comes back from runAll(), but
// neither onFileDone nor onFileFailed is called for it.
TEST_F(DownloadEngineTest, CancelDuringBackOffEndsPromptlyAndReportsNothing) {
    core::DownloadEngine engine(1, 3, 60000, rec_.callbacks());
    const std::string content = pattern(40000, 4);
    engine.add(item("locked.dll", content));
    writeFile(target("locked.dll/inner"), "in use");
    std::atomic<bool> cancel{false};

    LogTail log;

    // runAll() blocks, so it runs on another thread. A future from std::async waits in its
    // destructor, so a failed ASSERT still lets the run finish before engine and cancel, declared
    // earlier, are destroyed.
    auto run = std::async(std::launch::async, [&] { return engine.runAll(&cancel); });
    // Two failed replaces: the worker now sits in its 1000 ms wait.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (log.count("could not replace locked.dll") < 2 && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    // Gives the worker time to get from the log line into its wait, while leaving about 900 ms of
    // the 1000.
    std::this_thread::sleep_for(milliseconds(100));
    ASSERT_EQ(partFiles().size(), 1u) << "the verified part file waits for the replace";
    EXPECT_EQ(rec_.net(), static_cast<std::int64_t>(content.size()));
    // With some 900 ms of the wait left, an end within 400 ms shows that the wait was cut short,
    // not slept through.
    const auto cancelledAt = Clock::now();
    cancel = true;
    auto failed = run.get();
    // About 50 ms; the margin is for loaded machines and sanitizers.
    EXPECT_LT(Clock::now() - cancelledAt, milliseconds(400));

    EXPECT_EQ(failed.size(), 1u);
    EXPECT_TRUE(rec_.done().empty());
    EXPECT_TRUE(rec_.failed().empty());
    // The full 40000 bytes were counted while the part waited; the cancel takes them back and
    // removes the part.
    EXPECT_EQ(rec_.net(), 0);
    EXPECT_TRUE(partFiles().empty());
}

TEST_F(DownloadEngineTest, CancelBeforeStartRunsNothing) {
    core::DownloadEngine engine(4, 3, 60000, rec_.callbacks());
    for (int i = 0; i < 5; ++i)
        engine.add(item("f" + std::to_string(i), "x"));
    std::atomic<bool> cancel{true};
    // Items that were not started are left out of the result, unlike an item cancelled while under
    // way, which is returned as failed.
    EXPECT_TRUE(engine.runAll(&cancel).empty());
    EXPECT_TRUE(rec_.started().empty());
    EXPECT_TRUE(server_.requests().empty());
}

// The retry count decides what a cancel reports: with retries left the attempt ends silently, on
// the last attempt it counts as a plain failure and onFileFailed is called. Either way runAll()
// returns the item and no second request is made.
TEST_F(DownloadEngineTest, CancelMidTransferReportsFailureOnlyOnTheLastAttempt) {
    struct Case {
        int retries;
        std::size_t onFileFailedCalls;
    } cases[] = {{3, 0}, {0, 1}};
    for (const Case& c : cases) {
        Recorder rec;
        core::DownloadEngine engine(1, c.retries, 60000, rec.callbacks());
        const std::string rel = "slow" + std::to_string(c.retries);
        engine.add(item(rel, pattern(200000, 5)));
        Fault trickle;
        // 200000 bytes in chunks of 1000 every 20 ms take about 4 s, so the transfer is still
        // running when 3000 bytes are in, and would overrun the 1500 ms allowed below if the
        // cancel went unnoticed.
        trickle.trickleDelayMs = 20;
        trickle.trickleChunk = 1000;
        failWith(rel, trickle);
        std::atomic<bool> cancel{false};

        auto run = std::async(std::launch::async, [&] { return engine.runAll(&cancel); });
        ASSERT_TRUE(rec.waitForBytes(3000));
        const auto cancelledAt = Clock::now();
        cancel = true;
        EXPECT_EQ(run.get().size(), 1u);
        EXPECT_LT(Clock::now() - cancelledAt, milliseconds(1500));
        EXPECT_EQ(rec.failed().size(), c.onFileFailedCalls) << "retries " << c.retries;
        EXPECT_TRUE(rec.done().empty());
        EXPECT_EQ(rec.net(), 0);
        EXPECT_EQ(server_.requestCount("/files/" + rel), 1u);
        EXPECT_TRUE(partFiles().empty());
    }
}

// Slots are numbered from 0 and go no higher than the items need, though 6 workers were allowed.
TEST_F(DownloadEngineTest, TwoItemsOnSixWorkersUseSlotsZeroAndOne) {
    core::DownloadEngine engine(6, 0, 60000, rec_.callbacks());
    engine.add(item("one", pattern(1000, 6)));
    engine.add(item("two", pattern(2000, 7)));
    EXPECT_TRUE(engine.runAll(nullptr).empty());
    std::set<int> slots;
    for (const auto& [rel, slot] : rec_.started())
        slots.insert(slot);
    EXPECT_EQ(slots, (std::set<int>{0, 1}));
    EXPECT_EQ(rec_.done().size(), 2u);
}

TEST_F(DownloadEngineTest, StalledTransferIsAbandonedAfterTheStallTimeout) {
    core::DownloadEngine engine(1, 0, 10, rec_.callbacks());  // clamped to 1000 ms
    const std::string content = pattern(100000, 8);
    engine.add(item("stall.bin", content));
    Fault stall;
    stall.stallAfter = 20000;
    failWith("stall.bin", stall);
    LogTail log;
    const auto start = Clock::now();

    EXPECT_EQ(engine.runAll(nullptr).size(), 1u);

    const auto took = Clock::now() - start;
    // The lower bound shows the clamp at work, since 10 ms were asked for. With 0 retries no
    // back-off adds to the time.
    EXPECT_GE(took, milliseconds(1000));
    EXPECT_LT(took, milliseconds(4000));
    // The part is named after the digest it must have, in the folder's reserved place.
    EXPECT_EQ(log.count("download failed: " + target(".staging/parts/" + sha256Of(content) + "-")),
              1u);
    EXPECT_EQ(rec_.failed(), std::vector<std::string>{"stall.bin"});
    EXPECT_EQ(rec_.net(), 0);
    EXPECT_TRUE(partFiles().empty());
}

// The cap is inclusive: 5000 bytes plus exactly the slack passes, one byte more is cut.
TEST_F(DownloadEngineTest, TransferBeyondSizePlusSlackIsCutOff) {
    struct Case {
        std::int64_t extra;
        bool ok;
    } cases[] = {{core::kDownloadSizeSlack, true}, {core::kDownloadSizeSlack + 1, false}};
    for (const Case& c : cases) {
        Recorder rec;
        core::DownloadEngine engine(1, 0, 60000, rec.callbacks());
        const std::string rel = "big" + std::to_string(c.extra);
        core::DownloadItem it = item(rel, pattern(5000, 9));
        it.sha256.clear();  // only the cap decides
        engine.add(it);
        Fault oversized;
        oversized.extraBytes = c.extra;
        failWith(rel, oversized);
        EXPECT_EQ(engine.runAll(nullptr).empty(), c.ok) << c.extra;
        EXPECT_EQ(fs::exists(target(rel)), c.ok) << c.extra;
        EXPECT_EQ(rec.net(), c.ok ? 5000 + c.extra : 0) << c.extra;
    }
}

// A file the manifest gives no size for, served as an endless stream, once filled the disk four
// times per pass.
TEST_F(DownloadEngineTest, TransferWithoutASizeStopsAtItsCeiling) {
    // With size 0 the limit is unsizedLimit alone, with no slack on top: the 20000 bytes pass at
    // limits 30000 and 20000, and 19999 cuts them off. The digest stays set, so the passing cases
    // are verified too.
    struct Case {
        std::uint64_t limit;
        bool ok;
    } cases[] = {{30000, true}, {20000, true}, {19999, false}};
    for (const Case& c : cases) {
        Recorder rec;
        core::DownloadEngine engine(1, 1, 60000, rec.callbacks());
        const std::string rel = "unsized" + std::to_string(c.limit);
        core::DownloadItem it = item(rel, pattern(20000, 3));
        it.size = 0;
        it.unsizedLimit = c.limit;
        engine.add(it);
        EXPECT_EQ(engine.runAll(nullptr).empty(), c.ok) << c.limit;
        // A cut counts as a failed attempt and is retried, hence 2 requests with 1 retry.
        EXPECT_EQ(server_.requestCount("/files/" + rel), c.ok ? 1u : 2u) << c.limit;
        EXPECT_EQ(fs::exists(target(rel)), c.ok) << c.limit;
        EXPECT_TRUE(partFiles().empty());
    }
    EXPECT_EQ(core::transferLimit(core::DownloadItem{}), 1073741824);
}

// A server streaming a file without a size and without end: each attempt is cut at the item's
// ceiling, the file is not installed and nothing stays behind.
TEST_F(DownloadEngineTest, AnEndlessTransferWithoutASizeIsCutAtItsCeiling) {
    constexpr std::uint64_t kCeiling = 3 << 20;
    core::DownloadEngine engine(1, 1, 60000, rec_.callbacks());
    core::DownloadItem it = item("endless", "the start");
    it.size = 0;
    it.unsizedLimit = kCeiling;
    Fault endless;
    endless.endless = true;
    // Held by shared_ptr so that the server's side and the test count in the same variable even if
    // the Fault is copied.
    endless.sent = std::make_shared<std::atomic<std::int64_t>>(0);
    failWith("endless", endless);
    engine.add(it);
    EXPECT_EQ(engine.runAll(nullptr).size(), 1u);
    EXPECT_EQ(server_.requestCount("/files/endless"), 2u);
    // The server counts what it wrote once the write returns, which may come after the cut.
    EXPECT_TRUE(testsupport::waitFor(
        30000, [&] { return *endless.sent >= static_cast<std::int64_t>(2 * kCeiling); }))
        << "each attempt up to it: " << *endless.sent;
    EXPECT_FALSE(fs::exists(target("endless")));
    EXPECT_TRUE(partFiles().empty());
    EXPECT_EQ(rec_.net(), 0) << "what came in is taken back";
}

// A file that cannot even be prepared for names the server's path in the log escaped, as every
// other line about a download does.
TEST_F(DownloadEngineTest, APathThatCannotBePreparedIsLoggedEscaped) {
    core::DownloadEngine engine(1, 0, 60000, rec_.callbacks());
    core::DownloadItem it = item("x", "bytes");
    // Changed after item() has built the URL, so just the path used for the folder and the log is
    // odd. Written raw, the newline would start what looks like a log line of its own.
    it.relPath = "evil\n[2030-01-01 00:00:00] [INFO] forged";
    writeFile(dest_.file("blocker"), "a file where a folder must be");
    it.destDir = dest_.file("blocker/below");
    it.root = dest_.file("blocker");
    LogTail log;
    engine.add(it);
    EXPECT_EQ(engine.runAll(nullptr).size(), 1u);
    EXPECT_EQ(log.count("WARN] download failed: cannot prepare the folder of "
                        "evil\\x0a[2030-01-01 00:00:00] [INFO] forged"),
              1u);
}

TEST(TransferLimit, SizeAndSlackWithoutOverflow) {
    core::DownloadItem it;
    it.size = 5000;
    EXPECT_EQ(core::transferLimit(it), 5000 + core::kDownloadSizeSlack);
    // The largest 64-bit size: adding the slack unsigned would wrap around to slack - 1 and cut
    // nearly everything. The limit is held at the int64 maximum instead.
    it.size = ~std::uint64_t{0};
    EXPECT_EQ(core::transferLimit(it), std::numeric_limits<std::int64_t>::max());
    it.size = 0;
    it.unsizedLimit = ~std::uint64_t{0};
    EXPECT_EQ(core::transferLimit(it), std::numeric_limits<std::int64_t>::max());
    // Size 0 otherwise means unknown, but this digest tells that the file is empty, so
    // unsizedLimit, still at its maximum here, is not used.
    it.sha256 = core::kEmptyFileDigest;  // known to be empty: no more than the slack
    EXPECT_EQ(core::transferLimit(it), core::kDownloadSizeSlack);
}

TEST_F(DownloadEngineTest, EmptyDigestIsAcceptedUnverified) {
    core::DownloadEngine engine(1, 0, 60000, rec_.callbacks());
    core::DownloadItem it = item("any.txt", "whatever the server says");
    it.sha256.clear();
    it.size = 0;
    engine.add(it);
    LogTail log;
    EXPECT_TRUE(engine.runAll(nullptr).empty());
    EXPECT_EQ(readFile(target("any.txt")), "whatever the server says");
    EXPECT_EQ(log.count("hash mismatch"), 0u);
    // at(0) throws if slot 0 had no progress report, so this also requires at least one, with
    // fraction 0.
    EXPECT_EQ(rec_.lastFraction().at(0), 0.0f) << "no size, no fraction";
}

TEST_F(DownloadEngineTest, EmptyDestDirMeansTheClientFolder) {
    core::DownloadEngine engine(1, 0, 60000, rec_.callbacks());
    core::DownloadItem it = item("bin/client.exe", "MZ");
    it.destDir.clear();
    engine.add(it);
    EXPECT_TRUE(engine.runAll(nullptr).empty());
    EXPECT_EQ(readFile(core::joinPath(core::clientDir(), "bin/client.exe")), "MZ");
}

TEST_F(DownloadEngineTest, NoStoreIsSentOnlyForItemsThatAskForIt) {
    core::DownloadEngine engine(1, 0, 60000, rec_.callbacks());
    engine.add(item("plain.bin", "a"));
    core::DownloadItem installer = item("setup.exe", "b");
    installer.noStore = true;
    engine.add(installer);
    EXPECT_TRUE(engine.runAll(nullptr).empty());
    EXPECT_EQ(server_.requests("/files/plain.bin").at(0).cacheControl, "");
    EXPECT_EQ(server_.requests("/files/setup.exe").at(0).cacheControl, "no-store");
    EXPECT_EQ(server_.requests("/files/setup.exe").at(0).param("hash"), installer.sha256);
}

// One worker, so one connection should serve all six files. The client's port identifies the TCP
// connection, and a reconnect would normally show as a different port.
TEST_F(DownloadEngineTest, WorkerReusesOneConnectionForItsFiles) {
    core::DownloadEngine engine(1, 0, 60000, rec_.callbacks());
    for (int i = 0; i < 6; ++i)
        engine.add(item("f" + std::to_string(i), pattern(20000, i)));
    EXPECT_TRUE(engine.runAll(nullptr).empty());
    auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 6u);
    for (const ServedRequest& r : seen)
        EXPECT_EQ(r.remotePort, seen[0].remotePort) << r.path;
}

// An exception from a callback is caught per item, logged with its text, and the item is returned
// as failed while the other still completes. Escaping from a std::thread, it would terminate the
// process.
TEST_F(DownloadEngineTest, ExceptionInOneItemFailsOnlyThatItem) {
    core::DownloadCallbacks cb = rec_.callbacks();
    // Taken before the member is overwritten, so the new callback can pass other files on to the
    // recorder.
    auto done = cb.onFileDone;
    cb.onFileDone = [done](const std::string& rel, int slot) {
        if (rel == "boom") throw std::runtime_error("callback failed");
        done(rel, slot);
    };
    core::DownloadEngine engine(2, 0, 60000, cb);
    engine.add(item("boom", "1"));
    engine.add(item("fine", "2"));
    LogTail log;
    auto failed = engine.runAll(nullptr);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].relPath, "boom");
    EXPECT_EQ(log.count("download exception for boom: callback failed"), 1u);
    EXPECT_EQ(readFile(target("fine")), "2");
}

TEST_F(DownloadEngineTest, HttpErrorIsRetriedThenReported) {
    core::DownloadEngine engine(1, 1, 60000, rec_.callbacks());
    engine.add(item("gone", "x"));
    server_.remove("/files/gone");
    auto failed = engine.runAll(nullptr);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(server_.requestCount("/files/gone"), 2u);
    EXPECT_EQ(rec_.failed(), std::vector<std::string>{"gone"});
    EXPECT_TRUE(partFiles().empty());
}

// downloadVerified() can be called directly, without add() and runAll(). Slot 4 is passed through
// to the callbacks as given, even though the engine has one worker.
TEST_F(DownloadEngineTest, SingleDownloadWithoutEngineThreads) {
    core::DownloadEngine engine(1, 0, 60000, rec_.callbacks());
    const core::DownloadItem it = item("alone.bin", pattern(3000, 11));
    std::atomic<bool> cancel{false};
    EXPECT_TRUE(engine.downloadVerified(it, 4, &cancel));
    EXPECT_EQ(rec_.done(), (std::vector<std::pair<std::string, int>>{{"alone.bin", 4}}));
    EXPECT_EQ(readFile(target("alone.bin")), pattern(3000, 11));
}

// A part in the client folder holding the first bytes of a file is continued with a Range
// request; whatever the server answers, the file ends correct, and the bytes already there count
// as done from the start.
TEST_F(DownloadEngineTest, ALeftoverPartIsContinuedWhateverTheServerAnswers) {
    constexpr std::size_t kSize = 100000, kHave = 30000;
    const std::string asked = "bytes=" + std::to_string(kHave) + "-";
    // Honoured, the range brings the missing 70000 bytes; ignored, all 100000 come in the same
    // answer and are used as the whole file. With the other three answers the engine cannot
    // continue the part, so a second request without a range follows.
    struct Case {
        RangeAnswer answer;
        std::vector<std::string> ranges;  // of the requests made
        std::int64_t firstBody;           // body bytes of the first answer; -1: not checked
        const char* logLine;
    } cases[] = {
        {RangeAnswer::honour, {asked}, kSize - kHave, "resuming "},
        {RangeAnswer::ignore, {asked}, kSize, "the server ignored the range for "},
        {RangeAnswer::refuse, {asked, ""}, -1, "the server did not resume "},
        {RangeAnswer::wrongStart, {asked, ""}, -1, "the server did not resume "},
        {RangeAnswer::wrongTotal, {asked, ""}, -1, "the server did not resume "},
    };
    int seed = 20;
    for (const Case& c : cases) {
        Recorder rec;
        core::DownloadEngine engine(1, 0, 60000, rec.callbacks());
        const std::string rel = "resume" + std::to_string(seed);
        // A new seed per case gives new content and so a new digest, which keeps a part of one
        // case from matching the next.
        const std::string content = pattern(kSize, seed++);
        core::DownloadItem it = item(rel, content);
        it.destDir.clear();  // the client folder, which only the lock holder writes
        Fault fault;
        fault.ranges = c.answer;
        failWith(rel, fault);
        const std::string planted =
            plantPart(core::clientDir(), it.sha256, content.substr(0, kHave));
        LogTail log;

        // The engine has 0 retries, so a second request in the table belongs to the same attempt
        // and is not a retry.
        EXPECT_TRUE(engine.downloadVerified(it, 0, nullptr)) << rel;

        EXPECT_EQ(readFile(core::joinPath(core::clientDir(), rel)), content) << rel;
        EXPECT_EQ(rangesAsked(rel), c.ranges) << rel;
        if (c.firstBody >= 0) {
            EXPECT_EQ(server_.requests("/files/" + rel).at(0).bodyBytes, c.firstBody) << rel;
        }
        EXPECT_EQ(log.count(std::string("[INFO] ") + c.logLine), 1u) << rel;
        EXPECT_FALSE(fs::exists(planted)) << rel;
        EXPECT_TRUE(partsIn(core::clientDir()).empty()) << rel;
        ASSERT_FALSE(rec.deltas().empty()) << rel;
        // The first report is the 30000 bytes found on disk. The net still ends at 100000 when the
        // whole body is sent again, so those bytes are not counted twice.
        EXPECT_EQ(rec.deltas().front(), static_cast<std::int64_t>(kHave)) << rel;
        EXPECT_EQ(rec.net(), static_cast<std::int64_t>(kSize)) << rel;
    }
}

// A leftover is taken only where nobody else may still be writing it: anywhere in the client
// folder, elsewhere only once it is stale. One bigger than the file is removed, one without a
// digest never taken, a complete one placed without a transfer.
TEST_F(DownloadEngineTest, LeftoverPartsAreTakenOnlyWhenSafe) {
    constexpr std::size_t kSize = 50000;
    enum class Kind { prefix, tooBig, complete };
    struct Case {
        const char* name;
        bool clientFolder;
        bool stale;
        bool digest;
        Kind kind;
        // bytes=1000- means the part was continued, an empty string a full download, and an empty
        // list no request at all.
        std::vector<std::string> ranges;
        bool plantedStays;
    } cases[] = {
        {"client", true, false, true, Kind::prefix, {"bytes=1000-"}, false},
        {"fresh-elsewhere", false, false, true, Kind::prefix, {""}, true},
        {"stale-elsewhere", false, true, true, Kind::prefix, {"bytes=1000-"}, false},
        {"too-big", true, false, true, Kind::tooBig, {""}, false},
        {"no-digest", true, false, false, Kind::prefix, {""}, true},
        {"complete", true, false, true, Kind::complete, {}, false},
    };
    int seed = 40;
    for (const Case& c : cases) {
        core::DownloadEngine engine(1, 0, 60000, rec_.callbacks());
        const std::string content = pattern(kSize, seed++);
        core::DownloadItem it = item(c.name, content);
        if (c.clientFolder) it.destDir.clear();
        if (!c.digest) it.sha256.clear();
        const std::string folder = c.clientFolder ? core::clientDir() : dest_.path();
        std::string bytes = content.substr(0, 1000);
        // 50001 bytes for a file of 50000: a part longer than the file cannot be a beginning of
        // it.
        if (c.kind == Kind::tooBig) bytes = content + "x";
        if (c.kind == Kind::complete) bytes = content;
        const std::string planted =
            plantPart(folder, c.digest ? it.sha256 : std::string("any"), bytes, c.stale);

        EXPECT_TRUE(engine.downloadVerified(it, 0, nullptr)) << c.name;

        EXPECT_EQ(readFile(core::joinPath(folder, c.name)), content) << c.name;
        EXPECT_EQ(rangesAsked(c.name), c.ranges) << c.name;
        EXPECT_EQ(fs::exists(planted), c.plantedStays) << c.name;
        EXPECT_EQ(partsIn(folder).size(), c.plantedStays ? 1u : 0u) << c.name;
        // Each case expects an exact number of parts in its folder, so a part left alone here has
        // to go before the next.
        if (c.plantedStays) fs::remove(planted);
    }
}

// The leftover's bytes are not the file's: the digest fails, the part goes, and the retry
// downloads the whole file afresh rather than continuing the bad part.
TEST_F(DownloadEngineTest, AWrongLeftoverFailsTheDigestAndTheRetryStartsOver) {
    core::DownloadEngine engine(1, 1, 60000, rec_.callbacks());
    const std::string content = pattern(60000, 60);
    core::DownloadItem it = item("wrong.bin", content);
    it.destDir.clear();
    engine.add(it);
    // Named after the right digest but filled from seed 61, so all 20000 bytes are wrong. The name
    // alone gets the part picked up; the digest over the finished file finds it out.
    plantPart(core::clientDir(), it.sha256, pattern(20000, 61));
    LogTail log;

    EXPECT_TRUE(engine.runAll(nullptr).empty());

    EXPECT_EQ(readFile(core::joinPath(core::clientDir(), "wrong.bin")), content);
    EXPECT_EQ(rangesAsked("wrong.bin"), (std::vector<std::string>{"bytes=20000-", ""}));
    EXPECT_EQ(log.count("hash mismatch for wrong.bin"), 1u);
    EXPECT_TRUE(partsIn(core::clientDir()).empty());
    EXPECT_EQ(rec_.net(), 60000);
}

// A connection that breaks mid-body leaves its part for the retry, which asks only for the
// rest; the progress never goes back.
TEST_F(DownloadEngineTest, ABrokenTransferIsContinuedOnTheRetry) {
    core::DownloadEngine engine(1, 2, 60000, rec_.callbacks());
    const std::string content = pattern(120000, 70);
    // The part will lie outside the client folder and be fresh, which would rule it out as a
    // leftover; the engine may continue it because its own previous attempt wrote it.
    engine.add(item("broken.bin", content));
    Fault cut;
    cut.cutAfter = 45000;
    // Just the first answer is cut, so 2 of the 3 allowed attempts are enough.
    cut.misbehaveTimes = 1;
    failWith("broken.bin", cut);
    LogTail log;

    EXPECT_TRUE(engine.runAll(nullptr).empty());

    EXPECT_EQ(readFile(target("broken.bin")), content);
    const auto seen = server_.requests("/files/broken.bin");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].range, "");
    EXPECT_EQ(seen[1].range, "bytes=45000-");
    EXPECT_EQ(seen[1].bodyBytes, 120000 - 45000);
    EXPECT_EQ(log.count("[INFO] resuming "), 1u);
    EXPECT_EQ(log.count(" at 45000 bytes"), 1u);
    // The 45000 bytes stay counted because the part stays on disk, unlike after a hash mismatch,
    // where both are dropped.
    EXPECT_EQ(rec_.givenBack(), 0);
    EXPECT_EQ(rec_.net(), 120000);
    EXPECT_TRUE(partFiles().empty());
}

// Two items of one pass with one digest and one leftover: only one of them takes it.
TEST_F(DownloadEngineTest, OneLeftoverIsTakenByOneItemOnly) {
    core::DownloadEngine engine(2, 0, 60000, rec_.callbacks());
    const std::string content = pattern(200000, 80);
    for (const char* rel : {"twin-a", "twin-b"}) {
        core::DownloadItem it = item(rel, content);
        it.destDir.clear();
        engine.add(it);
    }
    plantPart(core::clientDir(), sha256Of(content), content.substr(0, 5000));

    EXPECT_TRUE(engine.runAll(nullptr).empty());

    // Counts ranged requests over both files, since which item gets the part depends on the
    // threads. The other must download all 200000 bytes without a range.
    std::size_t ranged = 0;
    for (const char* rel : {"twin-a", "twin-b"}) {
        EXPECT_EQ(readFile(core::joinPath(core::clientDir(), rel)), content) << rel;
        for (const std::string& range : rangesAsked(rel))
            ranged += range.empty() ? 0 : 1;
    }
    EXPECT_EQ(ranged, 1u);
    EXPECT_TRUE(partsIn(core::clientDir()).empty());
}

}  // namespace
