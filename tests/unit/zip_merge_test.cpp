/*
 * Checks how data.zip is rebuilt from staged files and from entries of the archive already in
 * place. Helpers make archives with chosen methods and levels, read them back through libzip or
 * straight from the bytes, and take snapshots of whole folders. A typical test builds an old
 * archive, stages files, merges a list of names, then compares order, content and log lines. The
 * failure tests compare the folder before and after instead, since a failed merge must leave its
 * files as they were. Old bytes have to be saved before the merge, because success replaces
 * data.zip.
 */
#include "core/zip_merge.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/app_env.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::LogTail;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

// Makes text that deflates well. The generator's sequence is fixed by the C++ standard, so the
// same size and seed give the same bytes, and tests call this again for the expected content
// instead of keeping a copy.
std::string textLike(std::size_t size, unsigned seed) {
    static const char* words[] = {"sprite", "map",   "tile", "creature", "item", "outfit", "effect",
                                  "sound",  "light", "0x3f", "{",        "}",    "\n"};
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < size) {
        // The divisor is the number of words in the table and must change with it.
        out += words[rng() % 13];
        out += ' ';
        if (rng() % 4 == 0) out += std::to_string(rng() % 100000) + ' ';
    }
    // The last word usually runs past the target, so the text is cut to the exact size.
    out.resize(size);
    return out;
}

// Makes bytes that deflate hardly shrinks, repeatable by seed like textLike. That keeps the size
// in an archive close to the size asked for.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(rng());
    return out;
}

struct SourceEntry {
    std::string name;
    std::string bytes;
    zip_int32_t method = ZIP_CM_DEFLATE;
    zip_uint32_t level = 6;
};

// Returns void because the ASSERT macros leave the function with a plain return. A failed
// assertion ends this helper but not the test that called it.
void buildArchive(const std::string& path, const std::vector<SourceEntry>& entries) {
    fs::create_directories(fs::path(path).parent_path());
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr) << err;
    for (const SourceEntry& e : entries) {
        // The final 0 leaves ownership of the buffer with the caller. libzip reads it when the
        // archive is closed, so entries must stay alive and unchanged until zip_close has
        // returned.
        zip_source_t* src = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
        zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(za);
        ASSERT_EQ(zip_set_file_compression(za, index, e.method, e.level), 0);
    }
    ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

using NamedBytes = std::vector<std::pair<std::string, std::string>>;

// Every entry in archive order, read back through libzip (which checks each CRC).
NamedBytes readArchive(const std::string& path, zip_flags_t flags = 0) {
    NamedBytes out;
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    EXPECT_NE(za, nullptr) << "cannot open " << path << " err=" << err;
    // After the failed expectation the caller gets an empty list, so a test that expects no
    // entries still fails when the archive cannot be opened.
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        EXPECT_EQ(zip_stat_index(za, i, 0, &st), 0);
        // With ZIP_FL_COMPRESSED the data comes back as stored in the archive, so the buffer needs
        // the compressed size. The read below must fill it exactly.
        std::string bytes((flags & ZIP_FL_COMPRESSED) ? st.comp_size : st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, i, flags);
        EXPECT_NE(f, nullptr) << st.name;
        if (!f) continue;
        EXPECT_EQ(zip_fread(f, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
        EXPECT_EQ(zip_fclose(f), 0) << st.name;
        out.emplace_back(st.name, bytes);
    }
    // Closes the archive without writing anything, which suits a reader.
    zip_discard(za);
    return out;
}

zip_stat_t statEntry(const std::string& path, const std::string& name) {
    zip_stat_t st;
    // Gives callers a defined result even when the archive or the name is not found; the
    // expectations below have failed the test by then.
    zip_stat_init(&st);
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    EXPECT_NE(za, nullptr);
    if (za) {
        EXPECT_EQ(zip_stat(za, name.c_str(), 0, &st), 0) << name;
        // The name in st belongs to the archive closed here, so callers may use only the numeric
        // fields of the result.
        zip_discard(za);
    }
    return st;
}

// General-purpose flags and method of each central directory record, read from the bytes.
struct DirectoryRecord {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
};

// Walks the central directory by hand, because the tests need the raw flag bits of each record. It
// handles plain 32-bit archives, and a name that occurs twice keeps its last record.
std::map<std::string, DirectoryRecord> centralDirectory(const std::string& bytes) {
    // Numbers are little-endian: the bytes 00 08 give 0x800. The casts to unsigned char stop a
    // byte above 0x7f from being sign-extended into the upper bits.
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                          static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) {
        return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    };
    std::map<std::string, DirectoryRecord> out;
    // The end record sits at the tail, so the search runs backwards. The explicit length of 4
    // belongs to the signature.
    std::size_t eocd = bytes.rfind(std::string("PK\5\6", 4));
    if (eocd == std::string::npos) return out;
    std::size_t pos = u32(eocd + 16);
    // The second condition keeps the fixed 46 bytes of a record inside the buffer, whatever the
    // entry count claims.
    for (unsigned i = 0; i < u16(eocd + 10) && pos + 46 <= bytes.size(); ++i) {
        std::size_t nameLen = u16(pos + 28);
        out[bytes.substr(pos + 46, nameLen)] = {u16(pos + 8), u16(pos + 10)};
        // A record is its fixed part plus name, extra field and comment. With a name of 5 bytes
        // and nothing else, the next one starts 51 bytes further on.
        pos += 46 + nameLen + u16(pos + 30) + u16(pos + 32);
    }
    return out;
}

constexpr std::uint16_t kUtf8Flag = 0x800;
// Masks bits 1 and 2, in which a deflated entry records the kind of level it was made with.
constexpr std::uint16_t kDeflateOptionBits = 0x6;
constexpr std::uint16_t kDeflateFast = 0x4;  // what a level of 1 or 2 records

// Every file below root (relative path -> content).
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Folders are left out, so an empty folder that a merge creates does not count as a
        // change. A link to a folder is skipped as well, and the iterator does not descend into
        // it.
        if (e.is_directory()) continue;
        out[fs::relative(e.path(), root).string()] = readFile(e.path().string());
    }
    return out;
}

// Info-ZIP's own test of an archive: a second reader besides libzip. Linux has it at hand.
void expectUnzipAccepts(const std::string& path) {
#ifdef _WIN32
    (void)path;
#else
    // unzip exits with 0 when the whole archive tests without errors or warnings; anything else
    // fails the check.
    EXPECT_EQ(std::system(("unzip -tqq '" + path + "' > /dev/null").c_str()), 0) << path;
#endif
}

// Lays out a client folder inside a temporary directory, with the staging area below it as in a
// real merge request. The helpers are public because the setup functions of FailureCase call them
// from outside the class.
class ZipMergeTest : public testsupport::AppEnvTest {
  public:
    std::string clientDir() const { return dir_.file("client"); }
    std::string dataZip() const { return clientDir() + "/data.zip"; }
    std::string stagingDir() const { return clientDir() + "/.staging/files"; }
    void stage(const std::string& name, const std::string& bytes) {
        writeFile(stagingDir() + "/" + name, bytes);
    }
    bool merge(const std::vector<std::string>& entries, std::string* error = nullptr) {
        return core::zip_merge({dataZip(), stagingDir(), entries}, error);
    }
    // Takes the size from data.zip as it is now, so call it after the merge. The entries argument
    // is the number of names requested, which can be higher than the number of entries written.
    std::string wroteLine(std::size_t entries) const {
        return "[INFO] zip_merge: wrote " + std::to_string(entries) + " entries (" +
               std::to_string(fs::file_size(dataZip())) + " bytes)";
    }

  protected:
    TempDir dir_;
};

TEST_F(ZipMergeTest, AllStagedWithoutOldArchiveFollowsRequestOrder) {
    // The names are not in alphabetical order, so a merge that sorted them would fail. The last
    // file is empty, to show that zero bytes still make an entry.
    const NamedBytes expected = {{"maps/second.otbm", textLike(70000, 1)},
                                 {"sprites.bin", randomBytes(30000, 2)},
                                 {"a/first.txt", textLike(500, 3)},
                                 {"empty.dat", ""}};
    for (const auto& [name, bytes] : expected)
        stage(name, bytes);
    LogTail log;
    std::string error;
    ASSERT_TRUE(merge({"maps/second.otbm", "sprites.bin", "a/first.txt", "empty.dat"}, &error))
        << error;

    EXPECT_EQ(readArchive(dataZip()), expected);
    expectUnzipAccepts(dataZip());
    EXPECT_EQ(log.count(wroteLine(4)), 1u);
    for (const auto& [name, bytes] : expected) {
        EXPECT_EQ(readFile(stagingDir() + "/" + name), bytes) << "staged files stay";
    }
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(clientDir()))
        top.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{".staging", "data.zip"}));
    EXPECT_TRUE(fs::is_empty(clientDir() + "/.staging/tmp")) << "no temporary file left";
}

// A name asked for twice, staged or carried over, is one entry at its first place.
TEST_F(ZipMergeTest, ANameAskedForTwiceIsWrittenOnce) {
    buildArchive(dataZip(), {{"kept.txt", textLike(3000, 60)}});
    stage("staged.txt", textLike(4000, 61));
    std::string error;
    ASSERT_TRUE(merge({"staged.txt", "kept.txt", "staged.txt", "kept.txt"}, &error)) << error;
    EXPECT_EQ(readArchive(dataZip()),
              (NamedBytes{{"staged.txt", textLike(4000, 61)}, {"kept.txt", textLike(3000, 60)}}));
    expectUnzipAccepts(dataZip());
}

// The old archive of the next tests: entries at deflate level 3, stored and bzip2, one to be
// replaced by a staged file and one that the request no longer names.
class ZipMergeOldArchiveTest : public ZipMergeTest {
  protected:
    // Skipping here keeps the test body from running at all, so the tests below can rely on the
    // bzip2 entry being present.
    void SetUp() override {
        if (!zip_compression_method_supported(ZIP_CM_BZIP2, 1))
            GTEST_SKIP() << "this libzip writes no bzip2 (the Windows build has none)";
        // The order matters: one test refers to the first three entries by index.
        buildArchive(dataZip(), {{"keep/tiles.txt", textLike(200000, 10), ZIP_CM_DEFLATE, 3},
                                 {"keep/stored.png", randomBytes(40000, 11), ZIP_CM_STORE, 0},
                                 {"keep/legacy.dat", textLike(30000, 13), ZIP_CM_BZIP2, 9},
                                 {"replaced.txt", "old content", ZIP_CM_DEFLATE, 6},
                                 {"dropped.txt", "no longer listed", ZIP_CM_DEFLATE, 6}});
        oldBytes_ = readFile(dataZip());
        oldEntries_ = readArchive(dataZip());
    }
    std::string oldEntry(const std::string& name) const {
        for (const auto& [n, bytes] : oldEntries_) {
            if (n == name) return bytes;
        }
        // An unknown name gives the same empty string as an empty entry, so ask only for names
        // listed in SetUp.
        return {};
    }

    std::string oldBytes_;
    NamedBytes oldEntries_;
};

TEST_F(ZipMergeOldArchiveTest, StagedFilesWinUnlistedEntriesGoEmptyNamesAreCounted) {
    stage("replaced.txt", "new content from the server");
    LogTail log;
    std::string error;
    ASSERT_TRUE(
        merge({"replaced.txt", "keep/tiles.txt", "", "keep/stored.png", "keep/tiles.txt"}, &error))
        << error;

    // The entry named twice appears once, the empty name gives none, and the two old entries that
    // were not requested are gone.
    const NamedBytes expected = {{"replaced.txt", "new content from the server"},
                                 {"keep/tiles.txt", oldEntry("keep/tiles.txt")},
                                 {"keep/stored.png", oldEntry("keep/stored.png")}};
    EXPECT_EQ(readArchive(dataZip()), expected);
    expectUnzipAccepts(dataZip());
    // The log counts requested names: five were passed, although three entries end up in the
    // archive.
    EXPECT_EQ(log.count(wroteLine(5)), 1u);
    EXPECT_FALSE(fs::exists(dataZip() + ".tmp"));
}

// The first half alone, for an update that switches data.zip together with other files: the new
// archive waits complete in the reserved folder and data.zip is not touched; a failure leaves no
// file behind.
TEST_F(ZipMergeOldArchiveTest, BuildLeavesDataZipAloneUntilTheCallerPlacesIt) {
    stage("replaced.txt", "new content from the server");
    std::string tempRel;
    std::string error;
    ASSERT_TRUE(core::zip_build({dataZip(), stagingDir(), {"replaced.txt", "keep/stored.png"}},
                                tempRel, &error))
        << error;
    EXPECT_EQ(readFile(dataZip()), oldBytes_);
    // Compares only the start of the path, which is relative to the client folder. What follows
    // the hyphen is left open.
    EXPECT_EQ(tempRel.rfind(".staging/tmp/data.zip-", 0), 0u) << tempRel;
    const NamedBytes expected = {{"replaced.txt", "new content from the server"},
                                 {"keep/stored.png", oldEntry("keep/stored.png")}};
    EXPECT_EQ(readArchive(clientDir() + "/" + tempRel), expected);

    // After a successful build the new file belongs to the caller. Removing it here lets the
    // emptiness check below speak for the failed build alone.
    fs::remove(clientDir() + "/" + tempRel);
    EXPECT_FALSE(core::zip_build({dataZip(), stagingDir(), {"not anywhere.txt"}}, tempRel, &error));
    // tempRel still held the path of the first build, so this shows that a failure clears it.
    EXPECT_TRUE(tempRel.empty());
    EXPECT_TRUE(fs::is_empty(clientDir() + "/.staging/tmp")) << "no temporary file left";
    EXPECT_EQ(readFile(dataZip()), oldBytes_);
}

TEST_F(ZipMergeOldArchiveTest, UnchangedEntriesAreCopiedWithoutRecompressing) {
    // The merge replaces data.zip, so a copy of the old archive is kept for the comparisons below.
    const std::string before = dataZip() + ".before";
    fs::copy_file(dataZip(), before);
    stage("replaced.txt", textLike(1000, 12));
    ASSERT_TRUE(merge({"keep/tiles.txt", "replaced.txt", "keep/stored.png", "keep/legacy.dat"}));

    for (const char* name : {"keep/tiles.txt", "keep/stored.png", "keep/legacy.dat"}) {
        SCOPED_TRACE(name);
        const zip_stat_t oldSt = statEntry(before, name);
        const zip_stat_t newSt = statEntry(dataZip(), name);
        EXPECT_EQ(newSt.comp_size, oldSt.comp_size);
        EXPECT_EQ(newSt.crc, oldSt.crc);
        EXPECT_EQ(newSt.comp_method, oldSt.comp_method);
    }
    // Deflating again at any other level (libzip defaults to 9) gives other bytes; stored and bzip2
    // entries keep their method.
    const NamedBytes oldRaw = readArchive(before, ZIP_FL_COMPRESSED);
    const NamedBytes newRaw = readArchive(dataZip(), ZIP_FL_COMPRESSED);
    ASSERT_EQ(newRaw.size(), 4u);
    // Pairs the new index with the old one. The staged replaced.txt now sits at index 1, which
    // moves stored.png from 1 to 2 and legacy.dat from 2 to 3.
    for (auto [n, o] : {std::pair{0, 0}, {2, 1}, {3, 2}}) {
        EXPECT_EQ(newRaw[n].first, oldRaw[o].first);
        // Comparing inside EXPECT_TRUE keeps a failure from printing the raw compressed bytes.
        EXPECT_TRUE(newRaw[n].second == oldRaw[o].second) << newRaw[n].first;
    }
    EXPECT_EQ(statEntry(dataZip(), "keep/stored.png").comp_method, ZIP_CM_STORE);
    EXPECT_EQ(statEntry(dataZip(), "keep/legacy.dat").comp_method, ZIP_CM_BZIP2);
    const auto oldDir = centralDirectory(readFile(before));
    const auto newDir = centralDirectory(readFile(dataZip()));
    // These bits describe how the data was deflated, so they have to travel with the copied bytes
    // instead of taking the value given to new entries.
    EXPECT_EQ(newDir.at("keep/tiles.txt").flags & kDeflateOptionBits,
              oldDir.at("keep/tiles.txt").flags & kDeflateOptionBits);
}

TEST_F(ZipMergeTest, NewEntriesAreFastDeflateAndEveryNameIsFlaggedUtf8) {
    // One name reaches the archive from staging and the other from the old archive, so both ways
    // of writing an entry are checked for the flag.
    const std::string stagedName = "mapy/zażółć gęślą jaźń.otbm";
    const std::string keptName = "łódź/źdźbło.txt";
    buildArchive(dataZip(), {{keptName, textLike(5000, 20)}});
    stage(stagedName, textLike(100000, 21));
    ASSERT_TRUE(merge({stagedName, keptName}));

    const auto records = centralDirectory(readFile(dataZip()));
    ASSERT_EQ(records.size(), 2u);
    for (const auto& [name, record] : records) {
        EXPECT_TRUE(record.flags & kUtf8Flag) << name;
    }
    EXPECT_EQ(records.at(stagedName).method, ZIP_CM_DEFLATE);
    EXPECT_EQ(records.at(stagedName).flags & kDeflateOptionBits, kDeflateFast);
    const zip_stat_t st = statEntry(dataZip(), stagedName);
    // The method field alone does not show that anything was compressed; for text like this the
    // data must really shrink.
    EXPECT_LT(st.comp_size, st.size);
    EXPECT_EQ(readArchive(dataZip())[0].second, textLike(100000, 21));
}

// Entries of several MiB cross the merge's read and write blocks, and libzip goes back to each
// entry's local header after its data has already been written out.
TEST_F(ZipMergeTest, LargeEntriesSurviveTheBlockBoundaries) {
    // 3 << 19 is 1572864 bytes (1.5 MiB) and 5 << 19 is 2621440 (2.5 MiB). Small entries stand on
    // both sides of the big ones, so an offset that went wrong after a big one would show in the
    // next.
    buildArchive(dataZip(), {{"small-before.txt", textLike(3000, 50)},
                             {"big-stored.bin", randomBytes(3 << 19, 51), ZIP_CM_STORE, 0},
                             {"big-text.txt", textLike(5 << 19, 52), ZIP_CM_DEFLATE, 3},
                             {"small-after.txt", textLike(2000, 53)}});
    const NamedBytes old = readArchive(dataZip());
    stage("staged-big.bin", randomBytes(3 << 19, 54));
    stage("staged-small.txt", "tiny");
    // Staged and carried-over entries alternate, so the merge has to switch between its two
    // sources in the middle of the archive.
    ASSERT_TRUE(merge({"small-before.txt", "staged-big.bin", "big-stored.bin", "staged-small.txt",
                       "big-text.txt", "small-after.txt"}));

    // The indices into old follow the order in which the archive was built above, not the order of
    // the request.
    const NamedBytes expected = {
        {"small-before.txt", old[0].second}, {"staged-big.bin", randomBytes(3 << 19, 54)},
        {"big-stored.bin", old[1].second},   {"staged-small.txt", "tiny"},
        {"big-text.txt", old[2].second},     {"small-after.txt", old[3].second}};
    const NamedBytes merged = readArchive(dataZip());
    ASSERT_EQ(merged.size(), expected.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
        EXPECT_EQ(merged[i].first, expected[i].first);
        EXPECT_TRUE(merged[i].second == expected[i].second) << merged[i].first;
    }
    expectUnzipAccepts(dataZip());
}

// zip(1) writing into a pipe puts each entry's sizes and CRC behind its data (flag bit 3).
TEST_F(ZipMergeTest, CopiesEntriesWrittenWithDataDescriptors) {
#ifdef _WIN32
    GTEST_SKIP() << "Info-ZIP's zip makes the archive: not at hand on Windows";
#endif
    const std::string src = dir_.file("src");
    writeFile(src + "/a.txt", textLike(40000, 60));
    writeFile(src + "/b.bin", randomBytes(30000, 61));
    fs::create_directories(clientDir());
    // Passing the output through cat leaves zip with a stream it cannot seek in, so it cannot go
    // back to fill in the headers.
    const std::string cmd = "cd '" + src + "' && zip -q - a.txt b.bin | cat > '" + dataZip() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Confirms that the archive really has the bit set; without it the rest would pass and say
    // nothing about data descriptors.
    ASSERT_TRUE(centralDirectory(readFile(dataZip())).at("a.txt").flags & 0x8);
    stage("c.txt", "staged");
    ASSERT_TRUE(merge({"b.bin", "c.txt", "a.txt"}));

    const NamedBytes expected = {
        {"b.bin", randomBytes(30000, 61)}, {"c.txt", "staged"}, {"a.txt", textLike(40000, 60)}};
    EXPECT_EQ(readArchive(dataZip()), expected);
    expectUnzipAccepts(dataZip());
}

TEST_F(ZipMergeTest, OnlyEmptyNamesGiveAnEmptyButValidArchive) {
    buildArchive(dataZip(), {{"old.txt", "x"}});
    LogTail log;
    // A list of empty names is not an empty list: it succeeds and gives an archive with no
    // entries, while a list with nothing in it is refused. libzip by default writes no file for an
    // archive without entries, so this result needs its own care in the merge.
    ASSERT_TRUE(merge({"", ""}));
    EXPECT_TRUE(readArchive(dataZip()).empty());
    EXPECT_EQ(log.count(wroteLine(2)), 1u);
}

TEST_F(ZipMergeTest, RejectsAnEmptyRequest) {
    LogTail log;
    std::string error;
    EXPECT_FALSE(core::zip_merge({"", stagingDir(), {"a"}}, &error));
    EXPECT_EQ(error, "dataZipPath empty");
    EXPECT_FALSE(core::zip_merge({dataZip(), stagingDir(), {}}, &error));
    EXPECT_EQ(error, "entries empty");
    EXPECT_EQ(log.count("[WARN] zip_merge: dataZipPath empty"), 1u);
    EXPECT_EQ(log.count("[WARN] zip_merge: entries empty"), 1u);
    // Both requests are refused before any folder is made on disk.
    EXPECT_FALSE(fs::exists(clientDir()));
}

// Writes the lowest bytes of v, least significant first: le(45, 2) gives 2d 00. At most 8 bytes
// make sense, since a larger shift would exceed the width of v.
std::string le(std::uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(v >> (8 * i) & 0xff);
    return out;
}

// One stored entry whose ZIP64 record claims size bytes; the data itself is four bytes.
std::string archiveClaimingSize(const std::string& name, std::uint64_t size) {
    // The run of fields that the local header and the central record share, from the flags to the
    // name length. The size field holds 0xffffffff, which sends a reader to the ZIP64 extra field
    // for the real value.
    const std::string common = le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) + le(0, 4) + le(4, 4) +
                               le(0xffffffff, 4) + le(name.size(), 2);
    // The extra field takes 20 bytes: 2 for the id, 2 for the length and 8 for each of the two
    // sizes.
    const std::string local = le(0x04034b50, 4) + le(45, 2) + common + le(20, 2) + name + le(1, 2) +
                              le(16, 2) + le(size, 8) + le(4, 8) + "data";
    // Here the extra field takes 12 bytes, 2 + 2 + 8, because only the uncompressed size is moved
    // there; the compressed size of 4 fits its normal field.
    const std::string central = le(0x02014b50, 4) + le(45, 2) + le(45, 2) + common + le(12, 2) +
                                le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) + name +
                                le(1, 2) + le(8, 2) + le(size, 8);
    // The directory follows the single local entry directly, so the length of local is also the
    // directory's offset.
    return local + central + le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2) +
           le(central.size(), 4) + le(local.size(), 4) + le(0, 2);
}

struct FailureCase {
    const char* label;
    std::function<void(ZipMergeTest&)> setup;
    std::vector<std::string> entries;
    std::string error;
    // Leave this empty when the case has no second log line to check.
    std::string alsoLogged;
};

class ZipMergeFailureTest : public ZipMergeTest {
  protected:
    // Runs one case: afterwards every file of the client folder is as it was before; a file
    // named like the temporary file of earlier versions, which a manifest could name, too.
    void check(const FailureCase& c) {
        SCOPED_TRACE(c.label);
        c.setup(*this);
        // Planted after the setup and before the snapshot, so the comparison at the end also
        // proves that the merge neither used nor removed it.
        writeFile(dataZip() + ".tmp", "not the merge's own");
        const auto before = snapshot(clientDir());
        LogTail log;
        std::string error;
        EXPECT_FALSE(merge(c.entries, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(log.count("[WARN] zip_merge: " + c.error), 1u);
        // An empty string names no particular line, so there would be nothing to count.
        if (!c.alsoLogged.empty()) {
            EXPECT_EQ(log.count(c.alsoLogged), 1u);
        }
        EXPECT_EQ(snapshot(clientDir()), before);
    }
};

TEST_F(ZipMergeFailureTest, EveryFailureKeepsTheOldArchiveAndLeavesNoTemporaryFile) {
    const std::string missing = "missing entry (no staging and not in old zip): ";
    const FailureCase cases[] = {
        {"entry neither staged nor in the archive",
         [](ZipMergeTest& t) {
             // The two names that can be found come before ghost.txt in the request, so the merge
             // meets the missing one last.
             buildArchive(t.dataZip(), {{"a.txt", textLike(3000, 30)}});
             t.stage("b.txt", "staged");
         },
         {"a.txt", "b.txt", "ghost.txt"},
         missing + "ghost.txt",
         ""},
        {"old archive that cannot be opened",
         [](ZipMergeTest& t) {
             // An old archive that cannot be read is not fatal by itself: a.txt is staged and
             // needs nothing from it. The merge fails at b.txt, which could only have come from
             // there. Error 19 is libzip's code for a file that is not a zip archive.
             writeFile(t.dataZip(), "these bytes are not a zip archive at all, just text");
             t.stage("a.txt", "staged");
         },
         {"a.txt", "b.txt"},
         missing + "b.txt",
         "[WARN] zip_merge: cannot open existing data.zip (err=19)"},
        {"staged entry that is a folder",
         [](ZipMergeTest& t) {
             buildArchive(t.dataZip(), {{"a.txt", textLike(3000, 31)}});
             // Staging this path makes a.txt a folder. The old archive has a usable a.txt, yet the
             // merge must report the unreadable staged one and not fall back to it.
             t.stage("a.txt/inside", "x");
         },
         {"a.txt"},
         "cannot read staging a.txt",
         ""},
#ifndef _WIN32
        // Not carried over from the old archive as if nothing were staged: a pass that
        // downloaded the entry must not end with the old bytes under the new digest.
        {"staged entry behind a folder that is a link",
         [](ZipMergeTest& t) {
             buildArchive(t.dataZip(), {{"maps/a.txt", textLike(3000, 32)}});
             t.stage("elsewhere/a.txt", "staged");
             // The target is relative to the folder that holds the link. The stage call above has
             // to come first, because it creates that folder.
             fs::create_directory_symlink("elsewhere", t.stagingDir() + "/maps");
         },
         {"maps/a.txt"},
         "cannot read staging maps/a.txt",
         ""},
#endif
        {"carried-over entry above the size bound",
         [](ZipMergeTest& t) {
             // The claimed size is 10 GiB (10737418240) plus one byte, while the file itself is
             // tiny, so the claim alone must cause the refusal. A skipped entry then counts as
             // missing, which is why two messages are expected.
             writeFile(t.dataZip(), archiveClaimingSize("huge.bin", 10737418241ull));
         },
         {"huge.bin"},
         missing + "huge.bin",
         "[WARN] zip_merge: skipping oversized carry-over entry huge.bin (10737418241 bytes)"},
        {"data.zip that cannot be replaced",
         [](ZipMergeTest& t) {
             // A folder with a file in it stands where data.zip belongs. The new archive can be
             // built, but the last step of putting it in place fails.
             writeFile(t.dataZip() + "/inside", "a folder in the archive's place");
             t.stage("a.txt", "staged");
         },
         {"a.txt"},
         "atomic write of data.zip failed",
         ""},
    };
    for (const FailureCase& c : cases) {
        // The cases share one client folder, so each starts from nothing; otherwise files staged
        // by one case could satisfy the next.
        fs::remove_all(clientDir());
        check(c);
    }
}

// A tmpfs of a given size mounted for one test; needs the right to mount.
class SmallDisk {
  public:
    SmallDisk(const std::string& path, const char* size) : path_(path) {
        fs::create_directories(path);
        const std::string cmd =
            std::string("mount -t tmpfs -o size=") + size + " tmpfs '" + path + "' 2>/dev/null";
        // A refused mount is not an error here: the path stays an ordinary folder, and the test
        // asks mounted() before it relies on the size limit.
        mounted_ = std::system(cmd.c_str()) == 0;
    }
    ~SmallDisk() {
        // Unmounts only what the constructor mounted. The object is local to a test, so this
        // happens before the fixture's TempDir is destroyed.
        if (mounted_) std::system(("umount '" + path_ + "'").c_str());
    }
    bool mounted() const { return mounted_; }

  private:
    std::string path_;
    bool mounted_ = false;
};

TEST_F(ZipMergeTest, FullDiskFailsCleanly) {
    SmallDisk disk(dir_.file("disk"), "256k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string zipPath = dir_.file("disk/data.zip");
    // About 60000 bytes of random data and some compressed text fit well within the 262144 bytes
    // of the small disk.
    buildArchive(zipPath, {{"a.bin", randomBytes(60000, 40)}, {"b.txt", textLike(20000, 41)}});
    // Staged outside the small disk. Random bytes hardly shrink, so the new archive would need
    // about 400000 bytes and cannot fit.
    stage("b.txt", randomBytes(400000, 42));
    const auto before = snapshot(dir_.file("disk"));
    LogTail log;
    std::string error;
    EXPECT_FALSE(core::zip_merge({zipPath, stagingDir(), {"a.bin", "b.txt"}}, &error));
    // Only the prefix is compared, since the rest of the message is libzip's own text.
    EXPECT_EQ(error.rfind("zip_close: ", 0), 0u) << error;
    EXPECT_EQ(log.count("[WARN] zip_merge: zip_close: "), 1u);
    EXPECT_EQ(snapshot(dir_.file("disk")), before);
}

}  // namespace
