#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/manifest.h"
#include "core/staging_area.h"
#include "platform/entry_name.h"
#include "platform/file_lock.h"
#include "platform/file_stat.h"
#include "platform/owned_folder.h"
#include "tests/windows/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(std::FILE* f) {
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

TEST(OwnedFolderWindowsTest, NamesOutsideAsciiAndPathsPastTheOldLimit) {
    testsupport::TempFolder dir;
    platform::OwnedFolder folder(dir.path());
    ASSERT_TRUE(folder.isOpen());
    // Well past 260 characters, in folders named in Polish.
    std::string deep;
    for (int i = 0; i < 12; ++i)
        deep +=
            "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85 ja\xc5\xba\xc5\x84 " +
            std::to_string(i) + "/";
    ASSERT_GT(dir.path().size() + deep.size(), 300u);
    const std::string file = deep + "mapa \xc5\x9bwiata.otml";

    std::FILE* out = folder.createFile(file);
    ASSERT_NE(out, nullptr);
    std::fputs("content", out);
    std::fclose(out);
    EXPECT_EQ(folder.createFile(file), nullptr) << "an existing name is never opened for writing";

    const platform::NodeStatus status = folder.status(file);
    EXPECT_EQ(status.kind, platform::NodeKind::file);
    EXPECT_EQ(status.size, 7u);
    EXPECT_GT(status.modifiedNs, 0);
    std::FILE* in = folder.openFile(file);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(readAll(in), "content");

    const auto entries = folder.list(deep);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "mapa \xc5\x9bwiata.otml");
    EXPECT_EQ(entries[0].kind, platform::NodeKind::file);

    ASSERT_TRUE(folder.rename(file, "moved/" + std::string("plik \xc5\xbc.bin")));
    EXPECT_EQ(folder.status(file).kind, platform::NodeKind::missing);
    EXPECT_EQ(folder.status("moved/plik \xc5\xbc.bin").kind, platform::NodeKind::file);
    EXPECT_EQ(folder.status("moved").kind, platform::NodeKind::folder);

    EXPECT_EQ(folder.status("../outside").kind, platform::NodeKind::unreachable);
    EXPECT_EQ(folder.openFile("moved"), nullptr) << "a folder is no file";
    EXPECT_FALSE(folder.removeFile("moved")) << "removeFile leaves folders alone";
    ASSERT_TRUE(folder.removeTree(deep.substr(0, deep.find('/'))));
    ASSERT_TRUE(folder.removeTree("moved"));
    EXPECT_TRUE(folder.list("").empty());
    EXPECT_TRUE(folder.removeTree("never there"));
}

// NTFS opens ".STAGING" as ".staging": a manifest may not reach the reserved folder by capitals.
TEST(EntryNameWindowsTest, NamesThatDifferOnlyInCaseAreOneEntry) {
    EXPECT_TRUE(platform::sameEntryName("Data.ZIP", "data.zip"));
    EXPECT_TRUE(
        platform::sameEntryName("\xc5\xbb\xc3\xb3\xc5\x82w", "\xc5\xbc\xc3\x93\xc5\x81W"));  // Żółw
    EXPECT_FALSE(platform::sameEntryName("data.zip", "data.zip."));
    EXPECT_FALSE(platform::sameEntryName("a", "b"));
    for (const char* reserved : {".STAGING/files/x", ".Staging", ".staging/parts/y.part"})
        EXPECT_TRUE(core::isReservedPath(reserved)) << reserved;
    for (const char* plain : {".stagingx/y", "x/.STAGING", "staging"})
        EXPECT_FALSE(core::isReservedPath(plain)) << plain;
    const core::Manifest m =
        core::parseManifest(R"({".STAGING/files/x": {"hash": "aa"}, "ok.dll": {"hash": "bb"}})");
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m.count("ok.dll"), 1u);
}

TEST(OwnedFolderWindowsTest, RenameReplacesAFileButNeverAFolder) {
    testsupport::TempFolder dir;
    platform::OwnedFolder folder(dir.path());
    for (const char* name : {"a", "b"}) {
        std::FILE* f = folder.createFile(name);
        ASSERT_NE(f, nullptr);
        std::fputs(name, f);
        std::fclose(f);
    }
    ASSERT_TRUE(folder.makeFolders("c/d"));
    EXPECT_TRUE(folder.rename("a", "b"));
    EXPECT_EQ(readAll(folder.openFile("b")), "a");
    EXPECT_FALSE(folder.rename("b", "c"));
    EXPECT_EQ(folder.status("b").kind, platform::NodeKind::file);
}

// A resumed download's part is written at its end, and only a regular file is opened so.
TEST(OwnedFolderWindowsTest, AppendOpensOnlyAnExistingFileAtItsEnd) {
    testsupport::TempFolder dir;
    platform::OwnedFolder folder(dir.path());
    std::FILE* f = folder.createFile("part");
    ASSERT_NE(f, nullptr);
    std::fputs("start", f);
    std::fclose(f);
    ASSERT_TRUE(folder.makeFolders("sub"));
    for (const char* rel : {"part", "sub", "missing", "../outside"}) {
        std::FILE* out = folder.openForAppend(rel);
        EXPECT_EQ(out != nullptr, rel == std::string("part")) << rel;
        if (!out) continue;
        std::fputs("+rest", out);
        EXPECT_EQ(std::fclose(out), 0);
    }
    EXPECT_EQ(readAll(folder.openFile("part")), "start+rest");
    EXPECT_EQ(folder.status("missing").kind, platform::NodeKind::missing);
}

TEST(FileLockWindowsTest, ExclusiveAndSharedHoldersExcludeEachOther) {
    testsupport::TempFolder dir;
    const std::string path = dir.file("client.lock");
    platform::FileLock first, second;
    ASSERT_TRUE(first.tryLock(path));
    EXPECT_FALSE(second.tryLock(path));
    EXPECT_TRUE(second.busy());
    first.unlock();
    ASSERT_TRUE(first.lockShared(path));
    ASSERT_TRUE(second.lockShared(path));
    platform::FileLock third;
    EXPECT_FALSE(third.tryLock(path));
    first.unlock();
    second.unlock();
    EXPECT_TRUE(third.tryLock(path));
}

TEST(FileUtilWindowsTest, AtomicWritesReplaceAndRegularFilesAreRead) {
    testsupport::TempFolder dir;
    const std::string path = dir.file("Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87/launcher.json");
    ASSERT_TRUE(core::writeFileAtomic(path, std::string("{\"a\":1}")));
    ASSERT_TRUE(core::writeFileAtomic(path, std::string("{\"a\":2}")));
    std::string text;
    ASSERT_TRUE(core::readTextFile(path, text));
    EXPECT_EQ(text, "{\"a\":2}");
    const auto stat = platform::statRegularFile(path);
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->size, 7u);
    EXPECT_FALSE(platform::statRegularFile(dir.path()).has_value()) << "a folder is no file";
    EXPECT_EQ(platform::openRegularFile(dir.path()), nullptr);
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::u8path(path).parent_path()),
                            fs::directory_iterator()),
              1)
        << "no temporary file is left";
}

}  // namespace

namespace {

TEST(LogWindowsTest, LinesReachTheLogUnderAFolderNamedOutsideAscii) {
    testsupport::TempFolder dir;
    const std::string appData = dir.file("Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87");
    const wchar_t* old = _wgetenv(L"APPDATA");
    const std::wstring saved = old ? old : L"";
    _wputenv_s(L"APPDATA", fs::u8path(appData).wstring().c_str());
    core::detail::resetLog();
    core::logInfo("first line");
    core::detail::resetLog();
    std::string text;
    EXPECT_TRUE(core::readTextFile(core::logPath(), text)) << core::logPath();
    EXPECT_NE(text.find("[INFO] first line"), std::string::npos) << text;
    _wputenv_s(L"APPDATA", saved.c_str());
}

}  // namespace
