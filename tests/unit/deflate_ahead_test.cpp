/*
 * Checks the deflating of staged files for a zip archive, first one file at a time and then by
 * workers that run ahead of the consumer. The data comes from fixed seeds, is written to a
 * temporary staging folder and deflated, and the result is inflated with zlib and compared with
 * the source. The queue is used in the order add, start, take by index. Its destruction is also
 * tried with results still untaken and without any start.
 */
#include "core/deflate_ahead.h"

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

// The same seed gives the same bytes. Compressible data uses only the letters a to d, about two
// bits of information per byte, so it shrinks to well under half; the other kind uses full random
// bytes and hardly shrinks at all.
std::string bytesLike(std::size_t size, unsigned seed, bool compressible) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(compressible ? 'a' + rng() % 4 : rng());
    return out;
}

// What a zip reader makes of the entry: the raw stream inflated, and its CRC.
std::string inflateRaw(const std::string& data, std::size_t size) {
    z_stream z{};
    // Negative window bits select a raw deflate stream, without zlib header or checksum, which is
    // the form a zip entry holds.
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    // The spare byte gives an empty entry some output space and lets a stream that is one byte too
    // long show up as a wrong length.
    std::string out(size + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    EXPECT_EQ(rc, Z_STREAM_END);
    // Bytes left over here would mean that something follows the end of the stream.
    EXPECT_EQ(z.avail_in, 0u);
    inflateEnd(&z);
    return out;
}

std::uint32_t crcOf(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Sizes around the read block (256 KiB) and the one byte read past a small file's end.
TEST(StagedDeflater, GivesWhatAZipReaderInflatesBackWithItsCrc) {
    TempDir dir;
    const platform::OwnedFolder staging(dir.path());
    core::StagedDeflater deflater;
    const std::size_t block = 256 * 1024;
    const struct {
        std::size_t size;
        bool compressible;
    } cases[] = {{0, true},      {1, true},         {1800, true},      {block - 1, false},
                 {block, false}, {block + 1, true}, {3 * block, true}, {1 << 20, false}};
    unsigned seed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // A new seed for each case matters because the deflater and the path are reused: anything
        // left from the case before would not match.
        const std::string bytes = bytesLike(c.size, ++seed, c.compressible);
        writeFile(dir.file("maps/file.bin"), bytes);
        const core::DeflatedFile out = deflater.deflate(staging, "maps/file.bin", c.size);
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.size, c.size);
        EXPECT_EQ(out.crc, crcOf(bytes));
        EXPECT_TRUE(inflateRaw(out.data, c.size) == bytes);
        // Tiny files are left out because the format's own overhead outweighs the gain. The
        // 1800-byte case has to come out below 900.
        if (c.compressible && c.size > 1000) {
            EXPECT_LT(out.data.size(), c.size / 2);
        }
    }
}

TEST(StagedDeflater, RefusesAFileThatIsNotAsPlanned) {
    TempDir dir;
    const platform::OwnedFolder staging(dir.path());
    core::StagedDeflater deflater;
    writeFile(dir.file("a.bin"), std::string(5000, 'a'));
    // The file holds 5000 bytes, so the first two cases miss by one byte in either direction. A
    // wrong size has to set systemError too, just like a file that cannot be opened.
    const struct {
        const char* label;
        const char* rel;
        std::uint64_t expected;
    } cases[] = {{"shorter than planned", "a.bin", 5001},
                 {"longer than planned", "a.bin", 4999},
                 {"missing", "b.bin", 10},
                 {"a folder", "", 10}};
    for (const auto& c : cases) {
        const core::DeflatedFile out = deflater.deflate(staging, c.rel, c.expected);
        EXPECT_FALSE(out.ok) << c.label;
        EXPECT_NE(out.systemError, 0) << c.label;
        EXPECT_TRUE(out.data.empty()) << c.label;
    }
    // The same deflater has to work again after the refusals.
    EXPECT_TRUE(deflater.deflate(staging, "a.bin", 5000).ok);
}

// Far more bytes than may wait at once, in files of every size up to the largest taken ahead:
// each comes back whole and in order, one failing file fails alone, and nothing waits forever.
TEST(DeflateAhead, HandsEveryFileOverInOrderWithinItsBound) {
    TempDir dir;
    const platform::OwnedFolder staging(dir.path());
    std::vector<std::string> names, contents;
    std::mt19937 rng(7);
    for (int i = 0; i < 60; ++i) {
        // Indexes 0, 7, 14 and so on up to 56 get the largest size; the rest get between 1 and
        // 307200 bytes.
        const std::size_t size =
            i % 7 == 0 ? core::DeflateAhead::kMaxFileBytes : 1 + rng() % (300 * 1024);
        names.push_back("d" + std::to_string(i % 5) + "/f" + std::to_string(i));
        contents.push_back(bytesLike(size, 100 + i, i % 2 == 0));
        // File 33 is queued below with its size but is not on disk, so its take has to report a
        // failure while its neighbours succeed.
        if (i != 33) writeFile(dir.file(names.back()), contents.back());
    }
    core::DeflateAhead ahead(staging);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(ahead.add(names[i], contents[i].size()), i);
    ahead.start();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const core::DeflatedFile out = ahead.take(i);
        if (i == 33) {
            EXPECT_FALSE(out.ok);
            continue;
        }
        ASSERT_TRUE(out.ok) << names[i];
        EXPECT_EQ(out.crc, crcOf(contents[i])) << names[i];
        EXPECT_TRUE(inflateRaw(out.data, contents[i].size()) == contents[i]) << names[i];
    }
}

// A build that fails early takes nothing more: the workers stop without being waited on.
TEST(DeflateAhead, StopsWhenLeftBeforeEverythingIsTaken) {
    TempDir dir;
    const platform::OwnedFolder staging(dir.path());
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("f" + std::to_string(i));
        writeFile(dir.file(names.back()), bytesLike(512 * 1024, i, false));
    }
    {
        core::DeflateAhead ahead(staging);
        for (const std::string& name : names)
            ahead.add(name, 512 * 1024);
        ahead.start();
        // Only the first of 40 results is taken. The end of this block destroys the queue with the
        // others outstanding, and a worker still waiting for room would hang the test here.
        EXPECT_TRUE(ahead.take(0).ok);
    }
    // Destroying a queue that holds a file but was never started must not wait for workers either.
    core::DeflateAhead unstarted(staging);
    unstarted.add(names[0], 512 * 1024);
}

}  // namespace
