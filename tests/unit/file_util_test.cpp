#include "core/file_util.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

TEST(WriteFileAtomic, CreatesMissingFolderChain) {
    TempDir dir;
    const std::string path = dir.file("a/b/c/file.txt");
    ASSERT_TRUE(core::writeFileAtomic(path, std::string("hello")));
    EXPECT_EQ(readFile(path), "hello");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(WriteFileAtomic, EmptyDataTruncatesAndReplaces) {
    TempDir dir;
    const std::string path = dir.file("f");
    writeFile(path, "old content");
    ASSERT_TRUE(core::writeFileAtomic(path, std::string()));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(WriteFileAtomic, ReplacesAStaleTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("f");
    writeFile(path + ".tmp", "left over from a crash, longer than the new content");
    ASSERT_TRUE(core::writeFileAtomic(path, std::string("new")));
    EXPECT_EQ(readFile(path), "new");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(WriteFileAtomic, TargetThatCannotBeReplacedKeepsOldAndLeavesNoTemp) {
    TempDir dir;
    // A non-empty folder in the target's place cannot be renamed over or removed.
    const std::string path = dir.file("target");
    writeFile(path + "/inner", "keep me");
    EXPECT_FALSE(core::writeFileAtomic(path, std::string("new")));
    EXPECT_EQ(readFile(path + "/inner"), "keep me");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(WriteFileAtomic, ParentThatIsAFileFails) {
    TempDir dir;
    writeFile(dir.file("blocker"), "x");
    EXPECT_FALSE(core::writeFileAtomic(dir.file("blocker/child"), std::string("y")));
}

TEST(ReplaceFile, MissingSourceFailsAndKeepsTarget) {
    TempDir dir;
    writeFile(dir.file("to"), "old");
    EXPECT_FALSE(core::replaceFile(dir.file("missing"), dir.file("to")));
    EXPECT_EQ(readFile(dir.file("to")), "old");
}

TEST(ReplaceFile, EmptyFolderInTheWayIsRemovedOnSecondAttempt) {
    TempDir dir;
    writeFile(dir.file("from"), "new");
    fs::create_directories(dir.file("to"));
    EXPECT_TRUE(core::replaceFile(dir.file("from"), dir.file("to")));
    EXPECT_EQ(readFile(dir.file("to")), "new");
}

TEST(FileUtil, MissingPathsAreNeutral) {
    TempDir dir;
    EXPECT_TRUE(core::removeFile(dir.file("nope")));
    EXPECT_EQ(core::fileSizeOrZero(dir.file("nope")), 0u);
    EXPECT_FALSE(core::fileExists(dir.file("nope")));
    EXPECT_TRUE(core::removeTree(dir.file("nope")));
    EXPECT_TRUE(core::ensureDir(""));
    EXPECT_TRUE(core::ensureParentDir("relative-without-parent"));
}

TEST(FileUtil, DanglingLinkExistsButIsNotAFolder) {
    TempDir dir;
    fs::create_symlink(dir.file("nowhere"), dir.file("link"));
    EXPECT_TRUE(core::fileExists(dir.file("link")));
    EXPECT_FALSE(core::isDirectory(dir.file("link")));
}

TEST(FileUtil, ReadsBinaryContentUnchanged) {
    TempDir dir;
    const std::string bytes("a\r\nb\0c\n", 7);
    writeFile(dir.file("bin"), bytes);
    std::string text;
    ASSERT_TRUE(core::readTextFile(dir.file("bin"), text));
    EXPECT_EQ(text, bytes);
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(core::readBinaryFile(dir.file("bin"), data));
    EXPECT_EQ(std::string(data.begin(), data.end()), bytes);
    EXPECT_FALSE(core::readTextFile(dir.file("absent"), text));
    EXPECT_EQ(text, bytes) << "a failed read leaves the output alone";
}

TEST(JoinPath, ConcatenatesWithoutNormalising) {
    EXPECT_EQ(core::joinPath("C:\\Games\\x", "data/a.txt"), "C:\\Games\\x/data/a.txt");
    EXPECT_EQ(core::joinPath("/a/", "b"), "/a//b");
}

}  // namespace
