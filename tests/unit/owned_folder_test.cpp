// Below an owned folder nothing is followed through a link, nothing outside is touched, and a
// FIFO is never opened; the same cases run with the kernel's one-call resolution and with the
// folder-by-folder walk used where that call is missing.
#include "platform/owned_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::NodeKind;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

std::string readAll(std::FILE* f) {
    std::string out;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

class OwnedFolderTest : public ::testing::TestWithParam<bool> {
  protected:
    OwnedFolderTest() {
        platform::detail::setWalkOnly(GetParam());
        fs::create_directories(root_);
        writeFile(outside_.file("secret"), "secret");
        writeFile(outside_.file("dir/inner"), "inner");
        fs::create_symlink(outside_.file("secret"), root_ + "/file-link");
        fs::create_symlink(outside_.file("dir"), root_ + "/dir-link");
        fs::create_symlink(outside_.file("nothing-yet"), root_ + "/dangling");
        mkfifo((root_ + "/fifo").c_str(), 0600);
        writeFile(root_ + "/sub/plain", "plain");
    }
    ~OwnedFolderTest() override { platform::detail::setWalkOnly(false); }

    // The outside folder is exactly as the test made it.
    void expectOutsideUntouched() {
        EXPECT_EQ(readFile(outside_.file("secret")), "secret");
        EXPECT_EQ(readFile(outside_.file("dir/inner")), "inner");
        EXPECT_FALSE(fs::exists(outside_.file("nothing-yet")));
        std::size_t count = 0;
        for (auto it = fs::recursive_directory_iterator(outside_.path());
             it != fs::recursive_directory_iterator(); ++it)
            ++count;
        EXPECT_EQ(count, 3u);  // secret, dir, dir/inner
    }

    TempDir base_, outside_;
    const std::string root_ = base_.file("root");
};

TEST_P(OwnedFolderTest, StatusSeesEveryNodeAsItIs) {
    platform::OwnedFolder folder(root_);
    ASSERT_TRUE(folder.isOpen());
    struct Case {
        const char* rel;
        NodeKind kind;
    };
    for (const Case& c :
         {Case{"sub/plain", NodeKind::file}, Case{"sub", NodeKind::folder},
          Case{"", NodeKind::folder}, Case{"./sub//plain", NodeKind::file},
          Case{"file-link", NodeKind::link}, Case{"dir-link", NodeKind::link},
          Case{"dangling", NodeKind::link}, Case{"fifo", NodeKind::other},
          Case{"none", NodeKind::missing}, Case{"none/deeper", NodeKind::missing},
          Case{"dir-link/inner", NodeKind::unreachable}, Case{"sub/plain/x", NodeKind::unreachable},
          Case{"sub/../sub/plain", NodeKind::unreachable}}) {
        EXPECT_EQ(folder.status(c.rel).kind, c.kind) << c.rel;
    }
    EXPECT_EQ(folder.status("sub/plain").size, 5u);
    EXPECT_FALSE(platform::OwnedFolder(root_ + "/none").isOpen());
}

TEST_P(OwnedFolderTest, OnlyRegularFilesAreOpenedAndAFifoNeverBlocks) {
    platform::OwnedFolder folder(root_);
    std::FILE* plain = folder.openFile("sub/plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(readAll(plain), "plain");
    for (const char* rel : {"fifo", "file-link", "dir-link/inner", "sub", "none"})
        EXPECT_EQ(folder.openFile(rel), nullptr) << rel;
}

TEST_P(OwnedFolderTest, CreateIsExclusiveAndNeverThroughALink) {
    platform::OwnedFolder folder(root_);
    for (const char* rel : {"file-link", "dangling", "dir-link/new", "sub/plain", "fifo"})
        EXPECT_EQ(folder.createFile(rel), nullptr) << rel;
    EXPECT_FALSE(folder.makeFolders("dir-link/deeper"));
    EXPECT_FALSE(folder.makeFolders("file-link"));

    std::FILE* made = folder.createFile("new/deep/file");
    ASSERT_NE(made, nullptr);
    std::fputs("made", made);
    std::fclose(made);
    EXPECT_EQ(readFile(root_ + "/new/deep/file"), "made");
    expectOutsideUntouched();
}

// A download resumes its part file through this: only the regular file itself is written, at its
// end, never what a link at its name or on its way points to, and a FIFO never blocks the open.
TEST_P(OwnedFolderTest, AppendOpensOnlyAnExistingRegularFileAtItsEnd) {
    platform::OwnedFolder folder(root_);
    struct Case {
        const char* rel;
        bool opens;
    };
    for (const Case& c :
         {Case{"sub/plain", true}, Case{"./sub//plain", true}, Case{"file-link", false},
          Case{"dangling", false}, Case{"dir-link/inner", false}, Case{"fifo", false},
          Case{"sub", false}, Case{"none", false}, Case{"none/deeper", false},
          Case{"sub/../sub/plain", false}}) {
        std::FILE* f = folder.openForAppend(c.rel);
        EXPECT_EQ(f != nullptr, c.opens) << c.rel;
        if (!f) continue;
        EXPECT_EQ(std::fputs("+more", f), 1) << c.rel;
        EXPECT_EQ(std::fclose(f), 0) << c.rel;
    }
    EXPECT_EQ(readFile(root_ + "/sub/plain"), "plain+more+more");
    for (const auto& [rel, kind] :
         {std::pair{"file-link", NodeKind::link}, std::pair{"dangling", NodeKind::link},
          std::pair{"fifo", NodeKind::other}, std::pair{"sub", NodeKind::folder}})
        EXPECT_EQ(folder.status(rel).kind, kind) << rel;
    EXPECT_EQ(folder.status("none").kind, NodeKind::missing) << "nothing is created";
    expectOutsideUntouched();
}

// A part file taken over from a killed process must not look like a leftover to others at once.
TEST_P(OwnedFolderTest, AppendOpenMarksTheFileAsWrittenNow) {
    platform::OwnedFolder folder(root_);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(5);
    fs::last_write_time(root_ + "/sub/plain", old);
    const std::int64_t before = folder.status("sub/plain").modifiedNs;
    std::FILE* f = folder.openForAppend("sub/plain");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_GT(folder.status("sub/plain").modifiedNs - before, std::int64_t{4} * 3600 * 1000000000)
        << "touched without writing";
    EXPECT_EQ(readFile(root_ + "/sub/plain"), "plain");
}

TEST_P(OwnedFolderTest, RenameReplacesTheLinkOrFifoItselfAndNeverLeavesTheFolder) {
    platform::OwnedFolder folder(root_);
    for (const char* target : {"file-link", "dangling", "fifo"}) {
        writeFile(root_ + "/part", target);
        ASSERT_TRUE(folder.rename("part", target)) << target;
        EXPECT_EQ(folder.status(target).kind, NodeKind::file);
        EXPECT_EQ(readFile(root_ + "/" + target), target);
    }
    writeFile(root_ + "/part", "x");
    EXPECT_FALSE(folder.rename("part", "dir-link/inner"));
    EXPECT_FALSE(folder.rename("dir-link/inner", "stolen"));
    EXPECT_TRUE(folder.rename("part", "made/on/the/way"));
    EXPECT_EQ(readFile(root_ + "/made/on/the/way"), "x");
    expectOutsideUntouched();
}

TEST_P(OwnedFolderTest, RemovalTakesLinksAsLinks) {
    platform::OwnedFolder folder(root_);
    fs::create_symlink(outside_.file("dir"), root_ + "/sub/nested-link");
    EXPECT_TRUE(folder.removeFile("file-link"));
    EXPECT_FALSE(folder.removeFile("dir-link/inner"));
    EXPECT_TRUE(folder.removeTree("dir-link"));
    EXPECT_TRUE(folder.removeTree("sub"));
    EXPECT_TRUE(folder.removeFile("fifo"));
    EXPECT_TRUE(folder.removeFile("none"));
    EXPECT_TRUE(folder.removeTree("none/deeper"));
    EXPECT_FALSE(folder.removeTree(""));
    for (const char* rel : {"file-link", "dir-link", "sub", "fifo"})
        EXPECT_EQ(folder.status(rel).kind, NodeKind::missing) << rel;
    expectOutsideUntouched();
}

TEST_P(OwnedFolderTest, ListingShowsLinksWithoutFollowingThem) {
    platform::OwnedFolder folder(root_);
    std::vector<platform::FolderEntry> entries = folder.list("");
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<std::pair<std::string, NodeKind>> seen;
    for (const auto& e : entries)
        seen.emplace_back(e.name, e.kind);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, NodeKind>>{{"dangling", NodeKind::link},
                                                                   {"dir-link", NodeKind::link},
                                                                   {"fifo", NodeKind::other},
                                                                   {"file-link", NodeKind::link},
                                                                   {"sub", NodeKind::folder}}));
    EXPECT_TRUE(folder.list("dir-link").empty());
    EXPECT_EQ(folder.list("sub").size(), 1u);
}

// A folder below an owned folder, opened as one of its own (the staged files below the client
// folder): only a real folder reached through no link opens, never what a link points to.
TEST_P(OwnedFolderTest, AFolderBelowOpensOnlyWhenItIsARealOne) {
    platform::OwnedFolder folder(root_);
    const platform::OwnedFolder sub(folder, "sub");
    ASSERT_TRUE(sub.isOpen());
    EXPECT_EQ(sub.status("plain").kind, NodeKind::file);
    EXPECT_TRUE(platform::OwnedFolder(folder, "").isOpen());
    for (const char* rel : {"dir-link", "file-link", "dangling", "fifo", "none", "dir-link/inner",
                            "sub/plain", "sub/../sub"}) {
        EXPECT_FALSE(platform::OwnedFolder(folder, rel).isOpen()) << rel;
    }
    fs::create_directories(root_ + "/deep/er");
    fs::create_symlink(outside_.file("dir"), root_ + "/deep/er/link");
    EXPECT_TRUE(platform::OwnedFolder(folder, "deep/er").isOpen());
    EXPECT_FALSE(platform::OwnedFolder(folder, "deep/er/link").isOpen());
}

INSTANTIATE_TEST_SUITE_P(Resolution, OwnedFolderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walk" : "Direct"; });

// The one-call resolution gives up with EAGAIN when something was renamed anywhere on the system
// meanwhile: the path is tried again (and walked when that keeps happening), never taken for
// unreachable. EPERM means a sandbox filters the call only when the walk then gets through: the
// walk takes over for good. When the walk fails too, the refusal was about the path, and the
// call stays in use.
TEST(OwnedFolderResolution, BusyOrRefusedResolutionsStillReachThePath) {
    TempDir dir;
    writeFile(dir.file("a/b/file"), "x");
    platform::detail::setWalkOnly(false);
    platform::OwnedFolder folder(dir.path());
    ASSERT_EQ(folder.status("a/b/file").kind, NodeKind::file);
    if (!platform::detail::resolvesInOneCall()) GTEST_SKIP() << "openat2 is not available here";

    platform::detail::failNextResolutions(EAGAIN, 3);
    EXPECT_EQ(folder.status("a/b/file").kind, NodeKind::file) << "tried again";
    platform::detail::failNextResolutions(EAGAIN, 1000);
    EXPECT_EQ(folder.status("a/b/file").kind, NodeKind::file) << "walked";
    EXPECT_TRUE(platform::detail::resolvesInOneCall());
    platform::detail::failNextResolutions(0, 0);

    platform::detail::failNextResolutions(EPERM, 1);
    EXPECT_EQ(folder.status("a/none/file").kind, NodeKind::missing);
    EXPECT_TRUE(platform::detail::resolvesInOneCall()) << "the walk failed as well";
    platform::detail::failNextResolutions(EPERM, 1);
    EXPECT_EQ(folder.status("a/b/file").kind, NodeKind::file);
    EXPECT_FALSE(platform::detail::resolvesInOneCall()) << "the call itself is refused";
    EXPECT_EQ(folder.status("a/b/file").kind, NodeKind::file);
    platform::detail::setWalkOnly(false);
}

}  // namespace
