// data.zip's digests as one process leaves them for the next. Each DataZipDigestCache here is
// what one process of the launcher holds.
#include "core/data_zip_record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/paths.h"
#include "core/digest_cache.h"
#include "tests/support/app_env.h"
#include "tests/support/ascii_case.h"
#include "tests/support/noise.h"
#include "tests/support/read_counter.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

class DataZipRecordTest : public AppEnvTest {
  protected:
    DataZipRecordTest() { writeZip(zip_, {{"data/a.bin", noise(1 << 20, 1)}, {"data/b", "one"}}); }

    // What a new process finds for the archive, and whether it had to read the archive for it.
    core::EntryDigests lookInNewProcess(bool& hashed) {
        LogTail log;
        core::DataZipDigestCache process;
        const core::EntryDigests digests = *process.digests(zip_, record_);
        hashed = log.count("hashDataZipEntries: hashed") > 0;
        return digests;
    }
    core::EntryDigests lookInNewProcess() {
        bool hashed = false;
        return lookInNewProcess(hashed);
    }

    const std::string zip_ = core::dataZipPath();
    const std::string record_ = core::launcherFile(core::kDataZipRecordFile);
    const core::EntryDigests published_{{"data/a.bin", sha256Hex(noise(1 << 20, 1))},
                                        {"data/b", sha256Hex("one")}};
};

TEST_F(DataZipRecordTest, NextProcessReadsNoneOfAnUnchangedArchive) {
    bool hashed = false;
    EXPECT_EQ(lookInNewProcess(hashed), published_);
    EXPECT_TRUE(hashed);
    ASSERT_TRUE(fs::exists(record_));

    core::DataZipDigestCache next;
    core::EntryDigests digests;
    LogTail log;
    const std::optional<std::uint64_t> bytes =
        bytesReadDuring([&] { digests = *next.digests(zip_, record_); });
    if (!bytes) GTEST_SKIP() << "no /proc/self/io";
    EXPECT_EQ(digests, published_);
    EXPECT_EQ(log.count("hashDataZipEntries: hashed"), 0u);
    EXPECT_EQ(log.count("data.zip digests: 2 entries from the record of the unchanged archive"),
              1u);
    // The record and nothing else: the archive is a hundred times larger.
    EXPECT_LE(*bytes, fs::file_size(record_));
    EXPECT_LT(fs::file_size(record_), fs::file_size(zip_) / 100);
}

// Rewritten behind the record's back with the last-write time put back, as an unpacker or a
// copy that keeps times does: the change time still moves on.
TEST_F(DataZipRecordTest, ArchiveRewrittenWithItsOldTimeIsHashedAgain) {
#ifdef _WIN32
    GTEST_SKIP() << "the old time set back lands on a whole second here (seen under Wine)";
#endif
    struct Case {
        const char* name;
        std::function<void()> rewrite;
        core::EntryDigests after;
    };
    core::EntryDigests changed = published_;
    changed["data/b"] = sha256Hex("two");
    const Case cases[] = {
        {"same bytes", [&] { writeFile(zip_, readFile(zip_)); }, published_},
        {"same size, other content",
         [&] {
             writeZip(zip_, {{"data/a.bin", noise(1 << 20, 1)}, {"data/b", "two"}});
         },
         changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeZip(zip_, {{"data/a.bin", noise(1 << 20, 1)}, {"data/b", "one"}});
        ASSERT_EQ(lookInNewProcess(), published_);
        const auto size = fs::file_size(zip_);
        const fs::file_time_type time = fs::last_write_time(zip_);
        const std::optional<core::FileStamp> before = core::readFileStamp(zip_);
        c.rewrite();
        fs::last_write_time(zip_, time);
        ASSERT_EQ(fs::file_size(zip_), size);
        const std::optional<core::FileStamp> after = core::readFileStamp(zip_);
        ASSERT_TRUE(before && after);
        ASSERT_EQ(after->lastWriteNs, before->lastWriteNs);

        bool hashed = false;
        EXPECT_EQ(lookInNewProcess(hashed), c.after);
        EXPECT_TRUE(hashed);
        EXPECT_EQ(lookInNewProcess(hashed), c.after);
        EXPECT_FALSE(hashed) << "recorded again for the new stamp";
    }
}

// Whatever in the record is in doubt, the archive is hashed as without it, and the record is
// made whole again.
TEST_F(DataZipRecordTest, DoubtfulRecordFallsBackToHashing) {
    ASSERT_EQ(lookInNewProcess(), published_);
    const std::string good = readFile(record_);
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    const std::string stamp = "\"size\":" + std::to_string(fs::file_size(zip_));
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"not JSON", "data.zip digests"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"empty", ""},
        {"not an object", "[1, 2]"},
        {"another version", edited("\"version\":1", "\"version\":2")},
        {"another archive", edited("data.zip\"", "other.zip\"")},
        {"another size", edited(stamp, stamp + "1")},
        {"a digest that is none", edited(sha256Hex("one"), std::string(64, 'z'))},
        {"a digest of another type", edited("\"" + sha256Hex("one") + "\"", "17")},
        {"no entries", edited("\"entries\"", "\"entrees\"")},
        {"far too large", std::string(core::kMaxDataZipRecordBytes + 1, ' ') + good},
        {"text after it", good + "{}"},
        {"entries not closed", good.substr(0, good.rfind("}}")) + "}"},
        {"a digest cut short", edited(sha256Hex("one"), sha256Hex("one").substr(1))},
        {"an upper-case digest", edited(sha256Hex("one"), asciiUpper(sha256Hex("one")))},
        {"a name that is not UTF-8", edited("data/b\"", "data/\xc3\"")},
        {"a bare control character in a name", edited("data/b\"", "data/\tb\"")},
        {"an unknown escape in a name", edited("data/b\"", "data/\\qb\"")},
        {"a stamp that is no number", edited(stamp, "\"size\":\"" + stamp.substr(7) + "\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(record_, c.text);
        bool hashed = false;
        EXPECT_EQ(lookInNewProcess(hashed), published_);
        EXPECT_TRUE(hashed);
        EXPECT_EQ(lookInNewProcess(hashed), published_);
        EXPECT_FALSE(hashed) << "the record is whole again";
    }
}

// A record as earlier versions of the launcher wrote it is read: an update of the launcher does
// not hash the archive again.
TEST_F(DataZipRecordTest, RecordOfEarlierVersionsIsRead) {
    const std::optional<core::FileStamp> stamp = core::readFileStamp(zip_);
    ASSERT_TRUE(stamp);
    writeFile(record_,
              "{\"archive\":" + nlohmann::json(zip_).dump() +
                  ",\"changedNs\":" + std::to_string(stamp->changeNs) + ",\"modifiedNs\":" +
                  std::to_string(stamp->lastWriteNs) + ",\"size\":" + std::to_string(stamp->size) +
                  ",\"version\":1,\"entries\":{\"data/a.bin\":\"" + sha256Hex(noise(1 << 20, 1)) +
                  "\",\"data/b\":\"" + sha256Hex("one") + "\"}}\n");
    bool hashed = false;
    EXPECT_EQ(lookInNewProcess(hashed), published_);
    EXPECT_FALSE(hashed);
}

// Every stamp comes back as it was written, the far ends of its ranges too (a time before 1970
// is negative).
TEST_F(DataZipRecordTest, StampsComeBackExactly) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const core::FileStamp stamps[] = {
        {0, 0, 0},
        {std::numeric_limits<std::uint64_t>::max(), kMin, kMax},
        {1, kMax, kMin},
        {10, -1, -1000000000},
    };
    for (const core::FileStamp& stamp : stamps) {
        SCOPED_TRACE(std::to_string(stamp.size) + " " + std::to_string(stamp.lastWriteNs) + " " +
                     std::to_string(stamp.changeNs));
        ASSERT_TRUE(core::writeDataZipRecord(record_, zip_, stamp, published_));
        EXPECT_EQ(core::readDataZipRecord(record_, zip_, stamp), published_);
        core::FileStamp other = stamp;
        other.changeNs ^= 1;
        EXPECT_EQ(core::readDataZipRecord(record_, zip_, other), std::nullopt);
    }
}

// An entry that could not be read may read fine the next time: such a finding is not kept.
TEST_F(DataZipRecordTest, ArchiveWithUnreadableEntriesIsNotRecorded) {
    writeZip(zip_, {{"data/b", std::string(100000, 'x')}, {"data/c", "two"}});
    ASSERT_NO_FATAL_FAILURE(corruptFirstEntryData(zip_));
    bool hashed = false;
    EXPECT_EQ(lookInNewProcess(hashed), (core::EntryDigests{{"data/c", sha256Hex("two")}}));
    EXPECT_FALSE(fs::exists(record_));
    lookInNewProcess(hashed);
    EXPECT_TRUE(hashed);
}

// Names are written as JSON strings one by one: whatever a name holds must come back as it was.
TEST_F(DataZipRecordTest, NamesThatNeedEscapingComeBackAsTheyWere) {
    const core::EntryDigests names{{"data/quote\"d", sha256Hex("1")},
                                   {"data/back\\slash", sha256Hex("2")},
                                   {"data/tab\there\nline", sha256Hex("3")},
                                   {"data/\x01"
                                    "control",
                                    sha256Hex("4")},
                                   {"data/zażółć 文字", sha256Hex("5")}};
    const std::optional<core::FileStamp> stamp = core::readFileStamp(zip_);
    ASSERT_TRUE(stamp);
    ASSERT_TRUE(core::writeDataZipRecord(record_, zip_, *stamp, names));
    EXPECT_EQ(core::readDataZipRecord(record_, zip_, *stamp), names);
    EXPECT_FALSE(core::writeDataZipRecord(record_, zip_, *stamp, {{"data/\xff", sha256Hex("6")}}));
}

}  // namespace
