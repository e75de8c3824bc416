/*
 * Tests how a manifest, a JSON object from file paths to records with a hash and a size, becomes a
 * sorted map of usable entries. A record can meet one of three fates: it is kept under its
 * normalized path, skipped and counted in a single warning, or dropped without a word. Bad paths,
 * bad sizes and surplus spellings of one path are counted; records without a usable hash are
 * silent. The path table is shared by the test of isSafeRelativePath and the parser test, so a new
 * row there changes what both expect.
 */
#include "core/manifest.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/app_env.h"

namespace {

using testsupport::AppEnvTest;
using testsupport::LogTail;

const std::string kHash(64, 'a');

// Pastes path and body in unchanged, so the caller must already have escaped the path for JSON.
std::string record(const std::string& path, const std::string& body) {
    return "\"" + path + "\": " + body;
}

std::string validRecord(const std::string& path) {
    return record(path, "{\"hash\": \"" + kHash + "\", \"size\": 1}");
}

// A std::string rather than a char pointer, because one path contains a zero byte and needs an
// explicit length.
struct PathCase {
    std::string path;  // as raw bytes
    bool valid;
};

// Paths a server might send, and the neighbours that a naive check gets wrong.
const std::vector<PathCase> kPathCases = {
    {"a", true},
    {"data/maps/world.otbm", true},
    {"a/./b", true},
    {"a//b", true},
    {"dir/", true},
    {"./a", true},
    {"...", true},
    {"a/..b", true},
    {"..a/b", true},
    {"\xC5\xBC\xC3\xB3\xC5\x82w/\xC4\x87ma.png", true},
    {"x\x80y", true},
    {"a b+c.map", true},
    {"", false},
    {"..", false},
    {"../x", false},
    {"a/../b", false},
    {"a/..", false},
    {"/a", false},
    {"//server/share", false},
    {"\\a", false},
    {"a\\b", false},
    {"a\\..\\b", false},
    {"C:/x", false},
    {"c:x", false},
    {"a:b", false},
    {"a\tb", false},
    {"a\nb", false},
    {std::string("a\0b", 3), false},
    {"a\x7F", false},
    {"\x1F", false},
};

// The table pins these rules: ".." is refused only as a whole component, so "..." and "a/..b"
// pass; a leading slash, a backslash or a colon is refused anywhere it appears in the table, as
// are bytes below 0x20 and 0x7F. Bytes from 0x80 up are allowed, valid UTF-8 or not.
TEST(SafeRelativePath, Table) {
    for (const PathCase& c : kPathCases) {
        EXPECT_EQ(core::isSafeRelativePath(c.path), c.valid) << "path: " << c.path;
    }
}

// One spelling per path; names that only look like "." or ".." are names.
TEST(NormalizedPath, Table) {
    // Components ".." are not resolved: "a/.." and "../x" both give an empty result. Normalizing
    // does not judge a path either, since "/a" becomes "a" here although isSafeRelativePath
    // refuses it.
    const std::pair<std::string, std::string> cases[] = {
        {"a", "a"},
        {"data/maps/world.otbm", "data/maps/world.otbm"},
        {"...", "..."},
        {".hidden/.x", ".hidden/.x"},
        {"a/..b/b..", "a/..b/b.."},
        {"a/./b", "a/b"},
        {"a//b", "a/b"},
        {"dir/", "dir"},
        {"./a", "a"},
        {"a/.", "a"},
        {"/a", "a"},
        {"..", ""},
        {"a/..", ""},
        {"../x", ""},
        {"", ""},
    };
    for (const auto& [path, normal] : cases)
        EXPECT_EQ(core::normalizedPath(path), normal) << "path: " << path;
}

class ParseManifest : public AppEnvTest {};

TEST_F(ParseManifest, BadPathsAreCountedGoodOnesKept) {
    std::string doc = "{";
    // Kept without "." and empty components; "./a" and the second spelling of "a/b" name a file
    // already listed, so they count as invalid too.
    std::size_t expectedInvalid = 2;
    // Eleven of the valid paths reach the document, and two of them repeat a file already listed,
    // which leaves these nine.
    const std::vector<std::string> expectedKept = {
        "a",        "data/maps/world.otbm",
        "a/b",      "dir",
        "...",      "a/..b",
        "..a/b",    "\xC5\xBC\xC3\xB3\xC5\x82w/\xC4\x87ma.png",
        "a b+c.map"};
    for (const PathCase& c : kPathCases) {
        // JSON cannot carry raw control bytes; escape them the way a server would.
        std::string escaped;
        // Unsigned, because with a signed char the UTF-8 bytes would be negative and would fall
        // into the control-byte branch.
        for (unsigned char ch : c.path) {
            char buffer[8];
            if (ch < 0x20) {
                std::snprintf(buffer, sizeof(buffer), "\\u%04x", ch);
                escaped += buffer;
            } else if (ch == '\\' || ch == '"') {
                escaped += '\\';
                escaped += static_cast<char>(ch);
            } else {
                escaped += static_cast<char>(ch);
            }
        }
        // Has to come before the comma is added, or the document would contain an empty member and
        // fail to parse.
        if (c.path == "x\x80y") continue;  // not valid UTF-8, so not valid JSON
        // The opening brace alone has size 1, so the first record gets no comma before it.
        if (doc.size() > 1) doc += ",";
        doc += validRecord(escaped);
        if (!c.valid) ++expectedInvalid;
    }
    doc += "}";
    LogTail log;
    bool ok = false;
    const core::Manifest m = core::parseManifest(doc, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(m.size(), expectedKept.size());
    for (const std::string& path : expectedKept)
        EXPECT_EQ(m.count(path), 1u) << path;
    EXPECT_EQ(
        log.count("parseManifest: skipped " + std::to_string(expectedInvalid) + " invalid entries"),
        1u);
}

// In this table a record is either kept or counted: value matters only when kept is true.
struct SizeCase {
    std::string size;  // JSON text of the "size" member, empty: no member
    bool kept;
    bool counted;
    std::uint64_t value;
};

TEST_F(ParseManifest, SizeRulesAndCounting) {
    // The limit is 10737418240, that is 10 * 1024^3, and it is inclusive. Fractions are cut off
    // (12.9 gives 12), but the range is checked before the cut: 10737418240.5 and -0.5 are refused
    // although they would truncate to 10737418240 and 0. A size that is missing or not a number
    // does not reject the record; it is stored as 0.
    const std::vector<SizeCase> cases = {
        {"10737418240", true, false, 10737418240ull},
        {"10737418240.0", true, false, 10737418240ull},
        {"10737418241", false, true, 0},
        {"10737418240.5", false, true, 0},
        {"-1", false, true, 0},
        {"-0.5", false, true, 0},
        {"18446744073709551615", false, true, 0},
        {"1e300", false, true, 0},
        {"12.9", true, false, 12},
        {"0", true, false, 0},
        {"0.99", true, false, 0},
        {"7", true, false, 7},
        {"\"12\"", true, false, 0},
        {"true", true, false, 0},
        {"null", true, false, 0},
        {"[1]", true, false, 0},
        {"", true, false, 0},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE("size " + c.size);
        // The leading comma belongs to the optional member, so leaving the member out still gives
        // valid JSON.
        const std::string sizeMember = c.size.empty() ? "" : ", \"size\": " + c.size;
        LogTail log;
        bool ok = false;
        const core::Manifest m =
            core::parseManifest("{\"f\": {\"hash\": \"" + kHash + "\"" + sizeMember + "}}", &ok);
        EXPECT_TRUE(ok);
        ASSERT_EQ(m.size(), c.kept ? 1u : 0u);
        // at would throw for a record that was not kept.
        if (c.kept) {
            EXPECT_EQ(m.at("f").size, c.value);
            EXPECT_EQ(m.at("f").sha256, kHash);
        }
        EXPECT_EQ(log.count("parseManifest: skipped 1 invalid entries"), c.counted ? 1u : 0u);
    }
}

TEST_F(ParseManifest, RecordsWithoutAUsableHashAreDroppedSilently) {
    const std::vector<std::string> records = {
        "{\"size\": 3}", "{\"hash\": \"\", \"size\": 3}", "{\"hash\": 12345}", "{\"hash\": null}",
        "{\"hash\": [\"" + kHash + "\"]}",
        // Values that are not records at all.
        "\"" + kHash + "\"", "[\"" + kHash + "\", 3]", "42", "null", "true"};
    // Begins with one good record, so an empty result cannot pass for correct dropping.
    LogTail log;
    std::string doc = "{" + validRecord("keep");
    for (std::size_t i = 0; i < records.size(); ++i) {
        doc += "," + record("drop" + std::to_string(i), records[i]);
    }
    doc += "}";
    bool ok = false;
    const core::Manifest m = core::parseManifest(doc, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.count("keep"), 1u);
    EXPECT_TRUE(log.matching("parseManifest: ").empty());
}

TEST_F(ParseManifest, HashIsKeptAsWrittenAndOtherMembersIgnored) {
    const std::string upper(64, 'A');
    // The hash is not checked for length, digits or letter case: any non-empty string is stored as
    // it stands, and code that compares hashes has to allow for that.
    const core::Manifest m = core::parseManifest("{\"x\": {\"hash\": \"" + upper +
                                                 "\", \"size\": 5, \"mtime\": 1, \"extra\": {}}," +
                                                 "\"y\": {\"hash\": \"not-a-digest\"}}");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.at("x").sha256, upper);
    EXPECT_EQ(m.at("x").size, 5u);
    EXPECT_EQ(m.at("y").sha256, "not-a-digest");
}

TEST_F(ParseManifest, BadSizeOutranksEmptyHashInTheCount) {
    // The size is checked before the missing hash drops the record, so this one is counted.
    LogTail log;
    // Neither record has a hash, which alone would drop them silently. Both are counted because
    // the path check and the size check come first.
    core::parseManifest("{\"a\": {\"size\": -1}, \"../b\": {}}");
    EXPECT_EQ(log.count("parseManifest: skipped 2 invalid entries"), 1u);
}

TEST_F(ParseManifest, ThreeInvalidRecordsGiveOneLine) {
    LogTail log;
    // Two bad paths and one size a single byte over the limit: different reasons add up in the
    // same counter.
    const core::Manifest m =
        core::parseManifest("{" + validRecord("../x") + "," + validRecord("/a") + "," +
                            record("big", "{\"hash\": \"" + kHash + "\", \"size\": 10737418241}") +
                            "," + validRecord("ok") + "}");
    EXPECT_EQ(m.size(), 1u);
    const std::vector<std::string> lines = log.matching("parseManifest: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[WARN] parseManifest: skipped 3 invalid entries"), std::string::npos)
        << lines[0];
}

TEST_F(ParseManifest, OnlyAnObjectAtTheTopIsADocument) {
    const std::vector<std::string> rejected = {
        "[]",
        "[{\"a\": {\"hash\": \"" + kHash + "\"}}]",
        "\"text\"",
        "null",
        "42",
        "true",
        "",
        "not json",
        "{\"a\": {\"hash\": \"" + kHash + "\"}",  // truncated
        "{/* comment */}",
        "{} // trailing comment",
        "{} {}"};
    for (const std::string& text : rejected) {
        LogTail log;
        // Starts as the opposite of the expected result, so the test also proves that the parser
        // writes the flag.
        bool ok = true;
        EXPECT_TRUE(core::parseManifest(text, &ok).empty()) << text;
        EXPECT_FALSE(ok) << text;
        // A rejected document is reported through the flag alone; the parser logs nothing, so
        // reporting it is left to the caller.
        EXPECT_TRUE(log.lines().empty()) << text;
    }
    bool ok = false;
    EXPECT_TRUE(core::parseManifest("{}", &ok).empty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(core::parseManifest(" \n{ }\n", &ok).empty());
    EXPECT_TRUE(ok);
    // The out-flag is optional.
    EXPECT_TRUE(core::parseManifest("[]").empty());
}

TEST_F(ParseManifest, SpellingsOfOnePathAreOneEntryAndTheReservedFolderIsRefused) {
    const std::string plain(64, '1'), dotted(64, '2'), doubled(64, '3');
    auto doc = [](const std::vector<std::pair<std::string, std::string>>& rows) {
        std::string text = "{";
        for (const auto& [path, hash] : rows)
            text += (text.size() > 1 ? "," : "") + record(path, "{\"hash\": \"" + hash + "\"}");
        return text + "}";
    };
    struct Case {
        std::vector<std::pair<std::string, std::string>> rows;
        std::string kept;  // the hash that "a/b" keeps
    };
    // In the first case the normal spelling "a/b" wins although others follow it. In the other two
    // no row is spelled normally, yet one survives: "a/./b" over "a//b", and "./a/b" over "a/b/".
    // The remaining rows are counted, so n spellings give n - 1 skipped entries.
    for (const Case& c : {Case{{{"a/b", plain}, {"a/./b", dotted}, {"a//b", doubled}}, plain},
                          Case{{{"a//b", doubled}, {"a/./b", dotted}}, dotted},
                          Case{{{"a/b/", doubled}, {"./a/b", plain}}, plain}}) {
        LogTail log;
        const core::Manifest m = core::parseManifest(doc(c.rows));
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m.at("a/b").sha256, c.kept);
        EXPECT_EQ(log.count("parseManifest: skipped " + std::to_string(c.rows.size() - 1) +
                            " invalid entries"),
                  1u);
    }

    LogTail log;
    // The reserved name is compared with the first component after normalizing, so "./.staging"
    // and ".staging//parts/y.part" are caught too. It must match as a whole and at the top:
    // ".stagingx/y" and "x/.staging" are ordinary paths.
    const core::Manifest m = core::parseManifest(doc({{".staging/files/x", plain},
                                                      {"./.staging", plain},
                                                      {".staging//parts/y.part", plain},
                                                      {".stagingx/y", plain},
                                                      {"x/.staging", plain}}));
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m.count(".stagingx/y"), 1u);
    EXPECT_EQ(m.count("x/.staging"), 1u);
    EXPECT_EQ(log.count("parseManifest: skipped 3 invalid entries"), 1u);
}

TEST_F(ParseManifest, DuplicateNamesKeepTheLastAndOrderIsByteWise) {
    const std::string h1(64, '1'), h2(64, '2');
    const core::Manifest m = core::parseManifest(
        "{\"b\": {\"hash\": \"" + h1 + "\"}, \"b\": {\"hash\": \"" + h2 +
        "\"}, \"\xC3\xA4\": {\"hash\": \"" + h1 + "\"}, \"B\": {\"hash\": \"" + h1 +
        "\"}, \"a/b\": {\"hash\": \"" + h1 + "\"}, \"a.b\": {\"hash\": \"" + h1 + "\"}}");
    // A repeated JSON name replaces the earlier record and, unlike a second spelling, is not a
    // case for the counter.
    EXPECT_EQ(m.at("b").sha256, h2);
    std::vector<std::string> order;
    for (const auto& row : m)
        order.push_back(row.first);
    // Order by unsigned byte value: "B" (0x42) before "a" (0x61), "a.b" before "a/b" because 0x2E
    // is below 0x2F, and the UTF-8 name starting with 0xC3 last.
    EXPECT_EQ(order, (std::vector<std::string>{"B", "a.b", "a/b", "b", "\xC3\xA4"}));

    // Given again after other names, whatever the later record holds.
    LogTail log;
    // The last record decides even when it is unusable, so an earlier good one does not come back.
    // "b" takes the second hash, "c" is lost to its size of -1 and counted, and "a" is lost to the
    // bare 7 without being counted, which explains one entry and one skip.
    const core::Manifest later =
        core::parseManifest("{\"b\": {\"hash\": \"" + h1 + "\"}, \"c\": {\"hash\": \"" + h1 +
                            "\"}, \"a\": {\"hash\": \"" + h1 + "\"}, \"b\": {\"hash\": \"" + h2 +
                            "\"}, \"c\": {\"hash\": \"" + h1 + "\", \"size\": -1}, \"a\": 7}");
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later.at("b").sha256, h2);
    EXPECT_EQ(log.count("parseManifest: skipped 1 invalid entries"), 1u);
}

}  // namespace
