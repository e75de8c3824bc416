// brevane-publish's progress: plain lines in a log, a bar on a terminal, both in bytes with the
// speed of the last few seconds.
#include "tools/publish/progress.h"

#include <gtest/gtest.h>

namespace publishtest {
namespace {

using publish::Progress;

constexpr std::uint64_t kMiB = 1024 * 1024;

// A progress on a clock the test moves, writing into a string.
struct Watched {
    // The functions made by output() capture this, so a Watched must stay in place and outlive its
    // Progress. The tests declare it first, which destroys it last.
    std::string written;
    Progress::Clock::time_point now{};
    Progress::Output output(bool terminal) {
        Progress::Output out;
        out.terminal = terminal;
        out.columns = 120;
        out.write = [this](const std::string& text) { written += text; };
        out.now = [this] { return now; };
        return out;
    }
    void wait(double seconds) {
        now += std::chrono::duration_cast<Progress::Clock::duration>(
            std::chrono::duration<double>(seconds));
    }
};

TEST(PublishProgress, WritesPlainLinesEveryFewSecondsWhenNotOnATerminal) {
    Watched w;
    {
        // The inner block ends p before the text is compared, so anything written on its
        // destruction is included.
        Progress p("hashing", 100 * kMiB, w.output(false));
        for (int second = 0; second < 10; ++second) {
            w.wait(1);
            p.add(10 * kMiB, "data.zip:a");
        }
    }
    // The lines come 5 seconds apart. At the first, 50 MiB remain at 10 MiB/s, which gives 0:05;
    // at 100 % no time left is shown.
    EXPECT_EQ(w.written,
              "hashing: 50 %, 50.0 MiB of 100.0 MiB, 10.0 MiB/s, 0:05 left\n"
              "hashing: 100 %, 100.0 MiB of 100.0 MiB, 10.0 MiB/s\n"
              "hashing: 100.0 MiB in 0:10\n");
}

TEST(PublishProgress, AShortRunWritesNothingToALog) {
    Watched w;
    Progress p("storing", 3 * kMiB, w.output(false));
    for (int i = 0; i < 3; ++i) {
        w.wait(1);
        p.add(kMiB, "a");
    }
    // The run took 3 seconds, too short for a first line, so finish() must leave out the closing
    // line as well.
    p.finish();
    EXPECT_EQ(w.written, "");
}

// The speed shown is that of the last few seconds, not the average since the start.
TEST(PublishProgress, TheSpeedFollowsAChangeWithinSeconds) {
    Watched w;
    Progress p("storing", 1000 * kMiB, w.output(false));
    for (int second = 0; second < 60; ++second) {
        w.wait(1);
        p.add(second < 30 ? 10 * kMiB : kMiB, "a");
    }
    // After 60 seconds 30 * 10 + 30 * 1 = 330 MiB are done. The 670 MiB left at 1.0 MiB/s take 670
    // seconds, or 11:10; the average since the start would be 5.5 MiB/s.
    const std::string last = w.written.substr(w.written.rfind("storing:"));
    EXPECT_EQ(last, "storing: 33 %, 330.0 MiB of 1000.0 MiB, 1.0 MiB/s, 11:10 left\n");
}

TEST(PublishProgress, DrawsABarOnATerminalAtMostTenTimesASecondAndClearsIt) {
    Watched w;
    Progress p("hashing", 2 * kMiB, w.output(true));
    p.add(kMiB, "maps/Łódź.otbm");
    const std::string first = w.written;
    // Half of the 24 cells are filled. The clock has not moved yet, so no speed is shown.
    EXPECT_EQ(first,
              "\r\033[Khashing  [############------------]  50% 1.0 MiB of 2.0 MiB  "
              "maps/Łódź.otbm");
    w.wait(0.05);
    p.add(1, "b");
    EXPECT_EQ(w.written, first) << "drawn again within 100 ms";
    w.wait(1);
    p.add(kMiB - 1, "c");
    // 2 MiB in 1.05 seconds make 1.9 MiB/s.
    EXPECT_NE(w.written.find("100% 2.0 MiB of 2.0 MiB, 1.9 MiB/s  c"), std::string::npos)
        << w.written;
    p.finish();
    // The last four characters return to the start of the line and erase it, leaving no bar
    // behind.
    EXPECT_EQ(w.written.substr(w.written.size() - 4), "\r\033[K");
}

TEST(PublishProgress, FormatsDurations) {
    EXPECT_EQ(publish::formatDuration(0), "0:00");
    EXPECT_EQ(publish::formatDuration(7.4), "0:07");
    EXPECT_EQ(publish::formatDuration(754), "12:34");
    // 3723 is 3600 + 2 * 60 + 3; minutes get two digits only once there are hours.
    EXPECT_EQ(publish::formatDuration(3723), "1:02:03");
    EXPECT_EQ(publish::formatDuration(-5), "0:00");
}

}  // namespace
}  // namespace publishtest
