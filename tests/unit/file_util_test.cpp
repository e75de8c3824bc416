/*
 * Runs the file helpers against real files: atomic replacement of a file, clean-up of temporaries
 * left by earlier writes, renaming over a taken name, reads with a size limit, and path display
 * and joining. Tests that touch the disk work inside a TempDir and follow one order: plant files,
 * links or ages, call the helper, then inspect the folder. Contents are mostly checked with the
 * support readers and std::filesystem, so a fault in a core reader cannot hide one in a core
 * writer. Link and FIFO cases are compiled only where the system is not Windows.
 */
#include "base/file_util.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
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

TEST(WriteFileAtomic, CreatesMissingFolderChain) {
    TempDir dir;
    // None of the folders a, b and c is made here, so the call has to create the whole chain
    // before it can put a file down.
    const std::string path = dir.file("a/b/c/file.txt");
    ASSERT_TRUE(core::writeFileAtomic(path, std::string("hello")));
    EXPECT_EQ(readFile(path), "hello");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(WriteFileAtomic, EmptyDataTruncatesAndReplaces) {
    TempDir dir;
    const std::string path = dir.file("f");
    writeFile(path, "old content");
    // Empty content is an ordinary write, not a request to skip or delete: the file must still
    // exist afterwards, with size 0.
    ASSERT_TRUE(core::writeFileAtomic(path, std::string()));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

#ifndef _WIN32  // links and FIFOs of Linux
// Files and links planted at the names a temporary file might have, and a link at the target
// itself: the write goes through none of them and replaces the link, not what it points to.
TEST(WriteFileAtomic, NeverWritesThroughAPlantedFileOrLink) {
    TempDir dir, outside;
    const std::string path = dir.file("f");
    writeFile(outside.file("victim"), "victim");
    writeFile(path + ".tmp", "left over from a crash");
    for (const char* name : {"f.tmp.link", "f.part"})
        fs::create_symlink(outside.file("victim"), dir.file(name));
    // The target is a link too, so opening it for writing would follow it and overwrite the
    // victim. Replacing the directory entry leaves the victim alone.
    fs::create_symlink(outside.file("victim"), path);

    ASSERT_TRUE(core::writeFileAtomic(path, std::string("new")));

    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(readFile(outside.file("victim")), "victim");
    // This file is neither reused nor cleaned up: its name lacks the dash and sixteen hex digits
    // that mark a temporary of this target.
    EXPECT_EQ(readFile(path + ".tmp"), "left over from a crash");
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 4u) << "f, f.tmp and the two links; no temporary file left";
}
#endif

// The iterator gives entries in no fixed order, so the names are sorted to be comparable with a
// literal list.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteFileAtomic, LeftoversOfAKilledWriteAreFoundByTheirShapeOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "names that differ in letter case only are one file here";
#endif
    TempDir dir;
    const std::string path = dir.file("manifest.json");
    // Only the first name fits the shape: target name, dash, sixteen lowercase hex digits, ".tmp".
    // The others break one part each: no digits, another ending, uppercase digits, another target,
    // and last the target itself.
    for (const char* name :
         {"manifest.json-0123456789abcdef.tmp", "manifest.json.tmp",
          "manifest.json-0123456789abcdef.part", "manifest.json-0123456789ABCDEF.tmp",
          "news.json-0123456789abcdef.tmp", "manifest.json"})
        writeFile(dir.file(name), "x");
    // Age plays no part here: the file was written a moment ago and still goes. The clean-up
    // inside writeFileAtomic spares young files, so this call suits only a moment when nobody is
    // writing the path.
    core::removeAtomicWriteLeftovers(path);
    // The expected list is in byte order: '-' comes before '.', and 'A' before 'a'.
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"manifest.json", "manifest.json-0123456789ABCDEF.tmp",
                                        "manifest.json-0123456789abcdef.part", "manifest.json.tmp",
                                        "news.json-0123456789abcdef.tmp"}));
}

// A process killed while writing a file leaves its temporary file; the next write of that file
// removes it once it is an hour old, and never one that a live writer may still be filling, nor
// another file's.
TEST(WriteFileAtomic, StaleTemporariesOfATargetGoWithItsNextWrite) {
    TempDir dir;
    const std::string path = dir.file("launcher.json");
    const auto ago = [](std::chrono::minutes age) {
        return fs::file_time_type::clock::now() - age;
    };
    struct Planted {
        const char* name;
        std::chrono::minutes age;
        bool stays;
    };
    // The first two ages lie on either side of one hour. The last two files are ten hours old, yet
    // stay because their names do not fit this target.
    const Planted planted[] = {
        {"launcher.json-00000000000000aa.tmp", std::chrono::minutes(61), false},
        {"launcher.json-00000000000000bb.tmp", std::chrono::minutes(30), true},
        {"news.json-00000000000000cc.tmp", std::chrono::minutes(600), true},
        {"launcher.json.tmp", std::chrono::minutes(600), true}};
    for (const Planted& p : planted) {
        writeFile(dir.file(p.name), "left");
        // The age has to be set after the write, which would otherwise reset it to the present.
        fs::last_write_time(dir.file(p.name), ago(p.age));
    }
    ASSERT_TRUE(core::writeFileAtomic(path, std::string("{}")));
    for (const Planted& p : planted)
        EXPECT_EQ(fs::exists(dir.file(p.name)), p.stays) << p.name;
    EXPECT_EQ(readFile(path), "{}");
}

TEST(WriteFileAtomic, ConcurrentWritersOfOneFileNeverShareATemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("settings.json");
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            // Each thread has its own letter and length, from 4096 times 'a' to 32768 times 'h',
            // so a mixture of two writers shows up in either.
            const std::string content(4096 * (t + 1), static_cast<char>('a' + t));
            for (int i = 0; i < 20; ++i) {
                if (!core::writeFileAtomic(path, content)) ++failures;
            }
        });
    }
    // The threads use locals by reference, so they must end before the checks read the results and
    // before those locals go away.
    for (std::thread& w : writers)
        w.join();
    EXPECT_EQ(failures, 0);
    const std::string last = readFile(path);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last, std::string(last.size(), last[0])) << "one writer's whole content";
    // The letter gives the length: a file of 'c' must hold 3 * 4096 = 12288 bytes. A file cut
    // short would pass the check above but fail this one.
    EXPECT_EQ(last.size(), 4096u * static_cast<std::size_t>(last[0] - 'a' + 1));
}

TEST(WriteFileAtomic, TargetThatCannotBeReplacedKeepsOldAndLeavesNoTemp) {
    TempDir dir;
    // A non-empty folder in the target's place cannot be renamed over or removed.
    const std::string path = dir.file("target");
    writeFile(path + "/inner", "keep me");
    EXPECT_FALSE(core::writeFileAtomic(path, std::string("new")));
    EXPECT_EQ(readFile(path + "/inner"), "keep me");
    // Only the folder is left, so the failed write took its own temporary file away again.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"target"});
}

TEST(WriteFileAtomic, ParentThatIsAFileFails) {
    TempDir dir;
    writeFile(dir.file("blocker"), "x");
    EXPECT_FALSE(core::writeFileAtomic(dir.file("blocker/child"), std::string("y")));
}

TEST(ReplaceFile, MissingSourceFailsAndKeepsTarget) {
    TempDir dir;
    writeFile(dir.file("to"), "old");
    // Removing the target before knowing that the source exists would lose "old" here.
    EXPECT_FALSE(core::replaceFile(dir.file("missing"), dir.file("to")));
    EXPECT_EQ(readFile(dir.file("to")), "old");
}

TEST(ReplaceFile, EmptyFolderInTheWayIsRemovedOnSecondAttempt) {
    TempDir dir;
    writeFile(dir.file("from"), "new");
    // A file cannot be renamed over a folder, so the folder has to go first. That works only
    // because it is empty.
    fs::create_directories(dir.file("to"));
    EXPECT_TRUE(core::replaceFile(dir.file("from"), dir.file("to")));
    EXPECT_EQ(readFile(dir.file("to")), "new");
}

TEST(FileUtil, DisplayPathUsesTheSystemsSeparators) {
    struct Case {
        const char* path;
        const char* shown;
    };
#ifdef _WIN32
    const Case cases[] = {
        {"C:\\Users\\Ana\\Brevane Games/ZARQ Brevane/a.exe",
         "C:\\Users\\Ana\\Brevane Games\\ZARQ Brevane\\a.exe"},
        {"C:\\Gry/\xC5\xBC\xC3\xB3\xC5\x82w/a.exe", "C:\\Gry\\\xC5\xBC\xC3\xB3\xC5\x82w\\a.exe"}};
#else
    // A backslash is an ordinary character in file names here, so it must come back unchanged.
    const Case cases[] = {
        {"/home/ana/.local/share/Brevane Games/ZARQ Brevane/a",
         "/home/ana/.local/share/Brevane Games/ZARQ Brevane/a"},
        {"/gry/\xC5\xBC\xC3\xB3\xC5\x82w\\a", "/gry/\xC5\xBC\xC3\xB3\xC5\x82w\\a"}};
#endif
    for (const Case& c : cases)
        EXPECT_EQ(core::displayPath(c.path), c.shown) << c.path;
}

TEST(FileUtil, MissingPathsAreNeutral) {
    TempDir dir;
    // Removing what is not there succeeds, since the wanted state is already reached. A size of 0
    // does not tell a missing file from an empty one.
    EXPECT_TRUE(core::removeFile(dir.file("nope")));
    EXPECT_EQ(core::fileSizeOrZero(dir.file("nope")), 0u);
    EXPECT_FALSE(core::fileExists(dir.file("nope")));
    EXPECT_TRUE(core::removeTree(dir.file("nope")));
    // An empty folder name, or a path without a parent, leaves nothing to create and counts as
    // success.
    EXPECT_TRUE(core::ensureDir(""));
    EXPECT_TRUE(core::ensureParentDir("relative-without-parent"));
}

#ifndef _WIN32  // links and FIFOs of Linux
TEST(FileUtil, DanglingLinkExistsButIsNotAFolder) {
    TempDir dir;
    fs::create_symlink(dir.file("nowhere"), dir.file("link"));
    // The link itself counts as existing. A check that followed it to its missing target would say
    // false.
    EXPECT_TRUE(core::fileExists(dir.file("link")));
    EXPECT_FALSE(core::isDirectory(dir.file("link")));
}
#endif

TEST(FileUtil, ReadsBinaryContentUnchanged) {
    TempDir dir;
    // The length is given because the literal holds a zero byte, where the string would otherwise
    // end. The "\r\n" would reveal a read in text mode on Windows.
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

using ReadWhole = testsupport::AppEnvTest;

TEST_F(ReadWhole, StopsAtTheLimitAndNeverOpensAFifo) {
    TempDir dir;
    // The limit is inclusive: 1000 bytes pass a limit of 1000, and 1001 are refused.
    writeFile(dir.file("exact"), std::string(1000, 'x'));
    writeFile(dir.file("over"), std::string(1001, 'x'));
#ifndef _WIN32
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
#endif
    LogTail log;
    std::string text = "before";
    EXPECT_TRUE(core::readTextFile(dir.file("exact"), text, 1000));
    EXPECT_EQ(text.size(), 1000u);
    text = "before";
    EXPECT_FALSE(core::readTextFile(dir.file("over"), text, 1000));
    EXPECT_EQ(text, "before");
    // Counted before the binary read of the same file, so the single line belongs to the text
    // read.
    EXPECT_EQ(log.count("file too large, ignored: " + dir.file("over") + " (over 1000 bytes)"), 1u);
    std::vector<std::uint8_t> data;
    EXPECT_FALSE(core::readBinaryFile(dir.file("over"), data, 1000));
#ifndef _WIN32
    // Opening a FIFO for reading would wait for a writer that never comes.
    EXPECT_FALSE(core::readTextFile(dir.file("fifo"), text));
#endif
    EXPECT_FALSE(core::readTextFile(dir.path(), text));
}

TEST(JoinPath, ConcatenatesWithoutNormalising) {
    // One '/' is put between the parts whatever the left one ends with, so "/a/" and "b" give
    // "/a//b", and backslashes stay as they are.
    EXPECT_EQ(core::joinPath("C:\\Games\\x", "data/a.txt"), "C:\\Games\\x/data/a.txt");
    EXPECT_EQ(core::joinPath("/a/", "b"), "/a//b");
}

}  // namespace
