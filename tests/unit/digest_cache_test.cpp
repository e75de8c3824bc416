/*
 * Tests the digest cache for single files and the one for the entries of data.zip, along with the
 * uncached archive hashing. A digest is reused while the file's stamp stays the same and computed
 * again once it differs. Reuse is shown from outside, by counting the bytes read during a second
 * lookup or the log lines that report a hashed archive. The cached lookups are free functions that
 * share their state between calls, so the last test calls them from several threads at once.
 */
#include "core/digest_cache.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "core/data_zip_digests.h"
#include "tests/support/app_env.h"
#include "tests/support/noise.h"
#include "tests/support/read_counter.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::AppEnvTest;
using testsupport::bytesReadDuring;
using testsupport::corruptFirstEntryData;
using testsupport::LogTail;
using testsupport::noise;
using testsupport::sha256Hex;
using testsupport::writeFile;
using testsupport::writeZip;
using testsupport::ZipEntry;

// The SHA-256 of zero bytes, written out so that the expected value does not come from the test's
// own hash helper.
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class DigestCacheTest : public AppEnvTest {
  protected:
    std::string file(const std::string& name) const { return env_.root() + "/" + name; }
};

TEST_F(DigestCacheTest, FileDigestIsReusedWithoutReadingTheFile) {
    const std::string path = file("game.bin");
    writeFile(path, noise(300000, 1));
    EXPECT_EQ(core::cachedFileHash(path), sha256Hex(noise(300000, 1)));
    std::string again;
    // No result means the platform offers no read counter, and the test is skipped. Otherwise the
    // count must be zero: looking at the stamp reads no file content.
    const std::optional<std::uint64_t> bytes =
        bytesReadDuring([&] { again = core::cachedFileHash(path); });
    if (!bytes) GTEST_SKIP() << "no /proc/self/io";
    EXPECT_EQ(again, sha256Hex(noise(300000, 1)));
    EXPECT_EQ(*bytes, 0u);
}

TEST_F(DigestCacheTest, AnyWriteIsNoticed) {
    const std::string path = file("game.bin");
    writeFile(path, "content-A");
    const fs::file_time_type t0 = fs::last_write_time(path);
    EXPECT_EQ(core::cachedFileHash(path), sha256Hex("content-A"));

    // Same size, and the last-write time set back as an unpacker or "cp -p" would.
    writeFile(path, "content-B");
    // Both texts are nine bytes long and the time is now the old one, so neither size nor
    // last-write time gives the change away. The change time in the stamp has to.
    fs::last_write_time(path, t0);
    EXPECT_EQ(core::cachedFileHash(path), sha256Hex("content-B"));

    // Only the last-write time moves on.
    const std::optional<core::FileStamp> before = core::readFileStamp(path);
    // The content stays content-B, so the digest must come out the same although the stamp differs
    // and the old cache entry no longer fits.
    fs::last_write_time(path, t0 + std::chrono::seconds(2));
    const std::optional<core::FileStamp> after = core::readFileStamp(path);
    ASSERT_TRUE(before && after);
    EXPECT_NE(*before, *after);
    EXPECT_EQ(core::cachedFileHash(path), sha256Hex("content-B"));

    // Replaced by another file, the way downloads are put in place.
    writeFile(path + ".part", "content-C, longer");
    // The rename puts a different file under a path that is already cached. The digest must follow
    // the file now found there, not the path.
    fs::rename(path + ".part", path);
    EXPECT_EQ(core::cachedFileHash(path), sha256Hex("content-C, longer"));
}

TEST_F(DigestCacheTest, FilesWithoutStampAreHashedUncached) {
    // A missing file and a folder both give no stamp and an empty digest. That result must not be
    // remembered, or the file written under the same name at the end would still look missing.
    EXPECT_FALSE(core::readFileStamp(file("missing")));
    EXPECT_EQ(core::cachedFileHash(file("missing")), "");
    fs::create_directories(file("folder"));
    EXPECT_FALSE(core::readFileStamp(file("folder")));
    EXPECT_EQ(core::cachedFileHash(file("folder")), "");
    writeFile(file("empty"), "");
    // An empty file differs from a missing one: it has a stamp and a real digest.
    ASSERT_TRUE(core::readFileStamp(file("empty")));
    EXPECT_EQ(core::cachedFileHash(file("empty")), kEmptyDigest);
    // A file that appears later is picked up.
    writeFile(file("missing"), "now here");
    EXPECT_EQ(core::cachedFileHash(file("missing")), sha256Hex("now here"));
}

TEST_F(DigestCacheTest, ArchiveEntriesAreHashedByContent) {
    const std::string zip = core::dataZipPath();
    // 200000 bytes make three full blocks of 65536 and a rest of 3392, so both the loop over
    // blocks and the short last one are covered.
    const std::string big = noise(200000, 7);  // several 64 KiB blocks
    // The folder entry maps/ is kept in the result with the digest of no bytes. The last name is
    // given as UTF-8 bytes and must come back unchanged; its \x82 escape ends at the w only
    // because w is not a hex digit.
    writeZip(zip, {{"things/a.dat", "alpha"},
                   {"big.bin", big},
                   {"empty.txt", ""},
                   {"maps/", ""},
                   {"\xC5\xBC\xC3\xB3\xC5\x82w.png", "zolw"}});
    LogTail log;
    const core::EntryDigests digests = core::hashDataZipEntries(zip);
    EXPECT_EQ(digests, (core::EntryDigests{{"things/a.dat", sha256Hex("alpha")},
                                           {"big.bin", sha256Hex(big)},
                                           {"empty.txt", kEmptyDigest},
                                           {"maps/", kEmptyDigest},
                                           {"\xC5\xBC\xC3\xB3\xC5\x82w.png", sha256Hex("zolw")}}));
    EXPECT_EQ(log.count("[INFO] hashDataZipEntries: hashed 5 entries from " + zip), 1u);
    EXPECT_EQ(log.count("[WARN]"), 0u);
}

TEST_F(DigestCacheTest, MissingArchiveIsSilentlyEmpty) {
    LogTail log;
    EXPECT_TRUE(core::hashDataZipEntries(file("none.zip")).empty());
    // The cached lookup is dereferenced without a check, so it has to return an empty map and not
    // a null pointer. A missing archive is a normal state and logs nothing, unlike a file that is
    // there but is no zip.
    EXPECT_TRUE(core::cachedDataZipHashes(file("none.zip"))->empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(DigestCacheTest, ArchiveThatIsNotAZipIsReportedAndEmpty) {
    const std::string zip = file("data.zip");
    writeFile(zip, "this is not a zip archive, only some text long enough to look for one");
    LogTail log;
    EXPECT_TRUE(core::hashDataZipEntries(zip).empty());
    EXPECT_EQ(log.count("[WARN] hashDataZipEntries: cannot open " + zip + " (err=19)"), 1u);
    // The summary line must not appear when the archive could not be opened, so counting it
    // elsewhere counts real hashing runs.
    EXPECT_EQ(log.count("hashDataZipEntries: hashed"), 0u);
}

TEST_F(DigestCacheTest, UnreadableEntriesAreCountedAndLeftOut) {
    const std::string zip = file("data.zip");
    writeZip(zip, {{"broken.txt", std::string(100000, 'x')}, {"fine.txt", "fine"}});
    // A fatal assertion inside a helper returns only from that helper. This wrapper ends the test
    // as well, so it does not go on with an archive that was not damaged.
    ASSERT_NO_FATAL_FAILURE(corruptFirstEntryData(zip));
    LogTail log;
    const core::EntryDigests digests = core::hashDataZipEntries(zip);
    // One bad entry does not spoil the rest: it is missing from the map, where a planner sees it
    // as absent, and the hashed count is 1 of 2.
    EXPECT_EQ(digests, (core::EntryDigests{{"fine.txt", sha256Hex("fine")}}));
    EXPECT_EQ(log.count("[WARN] hashDataZipEntries: skipped 1 unreadable entries in " + zip), 1u);
    EXPECT_EQ(log.count("[INFO] hashDataZipEntries: hashed 1 entries from " + zip), 1u);
}

TEST_F(DigestCacheTest, ArchiveDigestsAreReusedUntilTheArchiveChanges) {
    const std::string zip = core::dataZipPath();
    writeZip(zip, {{"a", "one"}});
    LogTail log;
    EXPECT_EQ(*core::cachedDataZipHashes(zip), (core::EntryDigests{{"a", sha256Hex("one")}}));
    EXPECT_EQ(*core::cachedDataZipHashes(zip), (core::EntryDigests{{"a", sha256Hex("one")}}));
    // Two lookups and one hashing run: the second answer came from the cache.
    EXPECT_EQ(log.count("hashDataZipEntries: hashed"), 1u);

    const fs::file_time_type before = fs::last_write_time(zip);
    writeZip(zip, {{"a", "one"}, {"b", "two"}});
    // Setting the time two seconds past the old one makes the stamps differ even if both writes
    // fall within the same tick of the file system clock.
    fs::last_write_time(zip, before + std::chrono::seconds(2));
    EXPECT_EQ(*core::cachedDataZipHashes(zip),
              (core::EntryDigests{{"a", sha256Hex("one")}, {"b", sha256Hex("two")}}));
    // The new stamp makes the whole archive be hashed once more, the unchanged entry a included.
    EXPECT_EQ(log.count("hashDataZipEntries: hashed"), 2u);
}

// The update and the background check may plan at the same time.
TEST_F(DigestCacheTest, ConcurrentLookupsAgree) {
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        paths.push_back(file("f" + std::to_string(i)));
        writeFile(paths.back(), "file " + std::to_string(i));
    }
    const std::string zip = core::dataZipPath();
    writeZip(zip, {{"x", "1"}, {"y", "2"}});
    const core::EntryDigests expectedZip{{"x", sha256Hex("1")}, {"y", sha256Hex("2")}};

    std::vector<std::thread> threads;
    // Each thread counts in its own slot, so the increments need no lock. The slots are read only
    // after the joins.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing t. The rest is
        // captured by reference and outlives the threads, which are joined before the test ends.
        threads.emplace_back([&, t] {
            // The first round races to fill the caches and later ones mostly race to read them.
            // Each thread makes 10 rounds of 21 lookups, 840 in all.
            for (int round = 0; round < 10; ++round) {
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    if (core::cachedFileHash(paths[i]) != sha256Hex("file " + std::to_string(i)))
                        ++mismatches[t];
                }
                if (*core::cachedDataZipHashes(zip) != expectedZip) ++mismatches[t];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
