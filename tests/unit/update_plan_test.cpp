/*
 * Checks how an update plan is worked out from a manifest, the loose files on disk, the digests of
 * the entries in data.zip and whatever already lies in the staging folder. The fixture's helpers
 * fill the manifest and the folders, plan() runs the planner over their current state, and the
 * tests compare the downloads, the merge flag, the reusable or stale staged files and the byte
 * total. Nothing is planned until plan() is called, so a test can change the install and plan
 * again, which is how the digest caches are exercised. The last test covers the simpler pair that
 * hashes a folder and lists what differs from a manifest.
 */
#include "core/update_plan.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "core/digest_cache.h"
#include "core/http_client.h"
#include "tests/support/app_env.h"
#include "tests/support/ascii_case.h"
#include "tests/support/read_counter.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::AppEnvTest;
using testsupport::bytesReadDuring;
using testsupport::LogTail;
using testsupport::sha256Hex;
using testsupport::writeFile;
using testsupport::writeZip;
using testsupport::ZipEntry;
using Strings = std::vector<std::string>;

const std::string kFilesBase = "https://updates.example/client/files";

// A client whose loose files are "data.zip", "*.bin" and "*.lib"; everything else belongs in
// data.zip.
class UpdatePlanTest : public AppEnvTest {
  protected:
    UpdatePlanTest() { rules.clientPatterns = {"data.zip", "*.bin", "*.lib"}; }

    // A loose file listed with these bytes; written to the client folder unless told otherwise.
    void loose(const std::string& path, const std::string& bytes, bool onDisk = true) {
        list(path, bytes);
        if (onDisk) writeFile(core::joinPath(client, path), bytes);
    }
    // A content entry listed with these bytes.
    void list(const std::string& path, const std::string& bytes) {
        // Listing a path a second time replaces its digest and size.
        manifest[path] = core::ManifestEntry{sha256Hex(bytes), bytes.size()};
    }
    // Writes the bytes without listing them, so a test can stage a copy that disagrees with the
    // manifest.
    void stage(const std::string& path, const std::string& bytes) {
        writeFile(core::joinPath(staging, path), bytes);
    }

    // Asks for the archive's digests on each call, so a zip rewritten between two plans is taken
    // into account. It also has to work when there is no archive, as in a fresh install.
    core::UpdatePlan plan() {
        return core::buildUpdatePlan(kFilesBase, manifest, rules, *core::cachedDataZipHashes(zip),
                                     client, staging);
    }

    // Keeps the order of the plan, so comparing the result checks the order of the downloads as
    // well as their names.
    static Strings downloadPaths(const core::UpdatePlan& plan) {
        Strings out;
        for (const core::PlanItem& p : plan.downloads)
            out.push_back(p.item.relPath);
        return out;
    }

    core::ClientDataRules rules;
    core::Manifest manifest;
    // The base fixture is constructed before these members are initialised, so the three paths are
    // asked for only once its constructor has run.
    const std::string client = core::clientDir();
    const std::string staging = core::stagingDir();
    const std::string zip = core::dataZipPath();
};

TEST_F(UpdatePlanTest, FreshInstallPlansEverythingInManifestOrder) {
    loose("game.bin", "exe bytes", false);
    loose("lib/net.lib", "library", false);
    list("things/b.dat", "bbbb");
    list("a.dat", "a");
    const core::UpdatePlan p = plan();

    // Name order, although the entries were listed in another one, and loose files and content are
    // mixed in the same list.
    EXPECT_EQ(downloadPaths(p), (Strings{"a.dat", "game.bin", "lib/net.lib", "things/b.dat"}));
    EXPECT_EQ(p.contentEntries, (Strings{"a.dat", "things/b.dat"}));
    EXPECT_TRUE(p.needMerge);
    EXPECT_TRUE(p.staleStaged.empty());
    // The sizes of "a", "exe bytes", "library" and "bbbb", 21 bytes together: loose files and
    // content both count.
    EXPECT_EQ(p.totalBytes, 1u + 9u + 7u + 4u);

    for (const core::PlanItem& d : p.downloads) {
        const core::ManifestEntry& entry = manifest.at(d.item.relPath);
        SCOPED_TRACE(d.item.relPath);
        EXPECT_EQ(d.item.url, core::fileUrl(kFilesBase, d.item.relPath, entry.sha256));
        EXPECT_EQ(d.item.sha256, entry.sha256);
        EXPECT_EQ(d.item.size, entry.size);
        EXPECT_FALSE(d.item.noStore);
        // A plain search for the extension is enough for these four names; the planner itself goes
        // by the patterns.
        const bool isLoose = d.item.relPath.find(".bin") != std::string::npos ||
                             d.item.relPath.find(".lib") != std::string::npos;
        EXPECT_EQ(d.kind,
                  isLoose ? core::PlanItemKind::looseFile : core::PlanItemKind::contentEntry);
        // Loose files wait in staging too, until the whole pass has arrived.
        EXPECT_EQ(d.item.destDir, staging);
        EXPECT_EQ(d.item.root, client);
    }
    EXPECT_TRUE(p.stagedLoose.empty());
}

TEST_F(UpdatePlanTest, MatchingInstallNeedsNothing) {
    loose("game.bin", "exe bytes");
    loose("lib/net.lib", "library");
    list("a.dat", "a");
    list("things/b.dat", "bbbb");
    // The archive holds its entries in the reverse of name order; that alone must not ask for a
    // merge.
    writeZip(zip, {{"things/b.dat", "bbbb"}, {"a.dat", "a"}});
    for (int round = 0; round < 2; ++round) {
        core::UpdatePlan p;
        // The count is optional. Where it cannot be had, the check on the second round is left out
        // and the rest of the test still runs.
        const std::optional<std::uint64_t> bytesRead = bytesReadDuring([&] { p = plan(); });
        EXPECT_TRUE(p.downloads.empty());
        EXPECT_FALSE(p.needMerge);
        EXPECT_EQ(p.totalBytes, 0u);
        EXPECT_EQ(p.contentEntries, (Strings{"a.dat", "things/b.dat"}));
        EXPECT_TRUE(p.staleStaged.empty());
        // Once planned, the same install is judged from the caches alone.
        if (round == 1 && bytesRead) {
            EXPECT_EQ(*bytesRead, 0u);
        }
    }
}

TEST_F(UpdatePlanTest, EntryNoLongerListedForcesMerge) {
    list("a.dat", "a");
    writeZip(zip, {{"a.dat", "a"}, {"old.dat", "gone from the manifest"}});
    const core::UpdatePlan p = plan();
    EXPECT_TRUE(p.downloads.empty());
    // There is nothing to fetch, yet the archive has to be rewritten to lose "old.dat". A merge
    // therefore does not imply a download.
    EXPECT_TRUE(p.needMerge);
    EXPECT_EQ(p.contentEntries, Strings{"a.dat"});
}

// Wherever in name order an entry the manifest does not list as content sits, the archive is
// rebuilt without it; a listed one that is missing is fetched.
TEST_F(UpdatePlanTest, ArchiveEntriesAreMatchedWhereverTheySit) {
    list("b.dat", "b");
    list("d.dat", "d");
    // Listed and right on disk, so it never shows among the downloads. One case puts the same name
    // and bytes into the archive, where they are surplus because the name is not content.
    loose("c.bin", "exe bytes");
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        bool needMerge;
        Strings downloads;
    };
    // A surplus entry gives a merge with no download, while a missing or changed one gives both.
    // In "one missing" the archive also has an unlisted "a.dat", so its entry count equals that of
    // the manifest's content and a comparison of counts alone would see no difference.
    const Case cases[] = {
        {"as listed", {{"b.dat", "b"}, {"d.dat", "d"}}, false, {}},
        {"one more first", {{"a.dat", "a"}, {"b.dat", "b"}, {"d.dat", "d"}}, true, {}},
        {"one more between", {{"b.dat", "b"}, {"c.dat", "cc"}, {"d.dat", "d"}}, true, {}},
        {"one more last", {{"b.dat", "b"}, {"d.dat", "d"}, {"e.dat", "eee"}}, true, {}},
        {"a loose file's name", {{"b.dat", "b"}, {"c.bin", "exe bytes"}, {"d.dat", "d"}}, true, {}},
        {"one missing", {{"a.dat", "a"}, {"d.dat", "d"}}, true, {"b.dat"}},
        {"one changed", {{"b.dat", "b"}, {"d.dat", "dd"}}, true, {"d.dat"}},
    };
    // Each archive differs in size from the one before: the digests are not those of another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeZip(zip, c.entries);
        const core::UpdatePlan p = plan();
        EXPECT_EQ(p.needMerge, c.needMerge);
        EXPECT_EQ(downloadPaths(p), c.downloads);
        EXPECT_EQ(p.contentEntries, (Strings{"b.dat", "d.dat"}));
    }
}

TEST_F(UpdatePlanTest, NoContentEntriesLeftWhileArchiveHasSome) {
    loose("game.bin", "exe bytes");
    writeZip(zip, {{"a.dat", "a"}});
    const core::UpdatePlan p = plan();
    EXPECT_TRUE(p.downloads.empty());
    EXPECT_TRUE(p.needMerge);
    // The merge is wanted with an empty list of entries: the archive's last content has left the
    // manifest.
    EXPECT_TRUE(p.contentEntries.empty());
}

TEST_F(UpdatePlanTest, NoContentAnywhereNeedsNoMerge) {
    loose("game.bin", "exe bytes");
    const core::UpdatePlan p = plan();
    EXPECT_TRUE(p.downloads.empty());
    EXPECT_FALSE(p.needMerge);
}

TEST_F(UpdatePlanTest, ChangedArchiveEntryIsDownloadedIntoStaging) {
    list("a.dat", "new a");
    list("b.dat", "b");
    writeZip(zip, {{"a.dat", "old a"}, {"b.dat", "b"}});
    const core::UpdatePlan p = plan();
    // Fatal on a mismatch, because the next line indexes the first download.
    ASSERT_EQ(downloadPaths(p), Strings{"a.dat"});
    EXPECT_EQ(p.downloads[0].item.destDir, staging);
    EXPECT_TRUE(p.needMerge);
    // Only the five bytes of "new a"; the unchanged "b.dat" adds nothing.
    EXPECT_EQ(p.totalBytes, 5u);
}

TEST_F(UpdatePlanTest, CorrectStagedCopyIsReusedWithoutDownload) {
    list("a.dat", "new a");
    writeZip(zip, {{"a.dat", "old a"}});
    stage("a.dat", "new a");
    const core::UpdatePlan p = plan();
    EXPECT_TRUE(p.downloads.empty());
    // The staged copy saves the download, but the archive still holds the old bytes until a merge
    // puts the new ones in.
    EXPECT_TRUE(p.needMerge);
    // A staged file that the merge will use is not stale.
    EXPECT_TRUE(p.staleStaged.empty());
    EXPECT_EQ(p.contentEntries, Strings{"a.dat"});
}

// A loose file staged by an earlier pass is moved into place rather than fetched again, but only
// when its digest is the manifest's; one that is already right on disk needs nothing.
TEST_F(UpdatePlanTest, VerifiedStagedLooseFileIsReusedWithoutDownload) {
    struct Case {
        const char* what;
        std::string onDisk;  // "-": missing
        std::string staged;
        Strings downloads;
        Strings stagedLoose;
    } const cases[] = {
        {"missing, staged right", "-", "new bin", {}, {"game.bin"}},
        {"old, staged right", "old binary", "new bin", {}, {"game.bin"}},
        {"old, staged wrong", "old binary", "bad bin", {"game.bin"}, {}},
        {"old, staged truncated", "old binary", "new", {"game.bin"}, {}},
        {"already right, staged too", "new bin", "new bin", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the staged files, the client's file and the manifest, so that no row is judged by
        // what the row before it left behind.
        fs::remove_all(core::joinPath(client, ".staging"));
        fs::remove(core::joinPath(client, "game.bin"));
        manifest.clear();
        loose("game.bin", "new bin", false);
        if (std::string(c.onDisk) != "-") writeFile(core::joinPath(client, "game.bin"), c.onDisk);
        stage("game.bin", c.staged);
        const core::UpdatePlan p = plan();
        EXPECT_EQ(downloadPaths(p), c.downloads);
        EXPECT_EQ(p.stagedLoose, c.stagedLoose);
        EXPECT_FALSE(p.needMerge);
        // Moving a staged loose file into place counts as a change even when nothing is
        // downloaded. It is true for the first four rows and false for the last.
        EXPECT_EQ(core::planChangesClient(p), !c.downloads.empty() || !c.stagedLoose.empty());
    }
}

struct StagedCase {
    const char* what;
    std::string staged;  // bytes in the staging folder; "-" for none
    // 0 stands for no listed size, and then the digest alone decides. With a size given, it must
    // match too: the 12 right bytes fail against a listed 13.
    std::uint64_t listedSize;
    bool matches;
};

#ifndef _WIN32  // links of Linux
// A link at the staged files' folder, or at the reserved folder above it, offers what the plan
// would take as staged; it is never read through: the entry is downloaded.
TEST_F(UpdatePlanTest, AStagedCopyBehindALinkIsNotTaken) {
    testsupport::TempDir outside;
    // A copy with the right digest, placed so that both links lead to it. If the planner followed
    // either one, it would take this file and plan no download.
    writeFile(outside.file("files/a.dat"), "new a");
    list("a.dat", "new a");
    writeZip(zip, {{"a.dat", "old a"}});
    for (const std::string& link :
         {core::joinPath(client, ".staging/files"), core::joinPath(client, ".staging")}) {
        SCOPED_TRACE(link);
        // Removing a link does not touch its target, so the copy outside is still there for the
        // second round.
        fs::remove_all(core::joinPath(client, ".staging"));
        core::ensureParentDir(link);
        // The target depends on the level of the link: the staged files' folder points straight at
        // "files", and the folder above it at the parent of "files". Either way the staged path of
        // "a.dat" resolves to the copy outside.
        fs::create_symlink(link == staging ? outside.file("files") : outside.path(), link);
        EXPECT_EQ(downloadPaths(plan()), Strings{"a.dat"});
    }
}
#endif

TEST_F(UpdatePlanTest, StagedFileMatches) {
    const std::string want = "wanted bytes";
    const std::vector<StagedCase> cases = {
        {"right bytes and size", want, want.size(), true},
        {"right bytes, no size listed", want, 0, true},
        {"right bytes, other size listed", want, want.size() + 1, false},
        {"other bytes of the same size", "WANTED BYTES", want.size(), false},
        {"truncated", "wanted", 0, false},
        {"missing", "-", want.size(), false},
        {"missing, no size listed", "-", 0, false},
    };
    for (const StagedCase& c : cases) {
        // Each case has a file of its own, named after it, so the two missing cases cannot find
        // bytes written by an earlier one.
        const std::string path = core::joinPath(staging, std::string("s/") + c.what);
        if (c.staged != "-") writeFile(path, c.staged);
        EXPECT_EQ(core::stagedFileMatches(path, c.listedSize, sha256Hex(want)), c.matches)
            << c.what;
    }
    // An unreadable file must not pass for an expected empty digest.
    EXPECT_FALSE(core::stagedFileMatches(core::joinPath(staging, "none"), 0, ""));
}

TEST_F(UpdatePlanTest, WrongStagedCopyIsDownloadedAgain) {
    list("a.dat", "new a");
    stage("a.dat", "half");
    const core::UpdatePlan p = plan();
    EXPECT_EQ(downloadPaths(p), Strings{"a.dat"});
    EXPECT_TRUE(p.needMerge);
    // The wrong copy belongs to an entry that is still to be downloaded, so it is not reported as
    // stale.
    EXPECT_TRUE(p.staleStaged.empty());
}

TEST_F(UpdatePlanTest, StagedFileOfAnEntryAlreadyRightIsStale) {
    list("a.dat", "a");
    list("b.dat", "b");
    list("c/d.dat", "d");
    writeZip(zip, {{"a.dat", "a"}, {"b.dat", "b"}, {"c/d.dat", "d"}});
    stage("a.dat", "an older version");
    stage("c/d.dat", "d");
    const core::UpdatePlan p = plan();
    EXPECT_TRUE(p.downloads.empty());
    EXPECT_FALSE(p.needMerge);
    // Staleness depends on the archive already being right, not on the staged bytes: "c/d.dat" was
    // staged with the listed content and is stale all the same. "b.dat" has no staged file and is
    // not named.
    EXPECT_EQ(p.staleStaged, (Strings{"a.dat", "c/d.dat"}));
}

TEST_F(UpdatePlanTest, LooseFileChangedBetweenPlansIsHashedAgain) {
    loose("game.bin", "version-1");
    // This plan also puts the file's digest into the cache, which the rewrite below must outdate.
    ASSERT_TRUE(plan().downloads.empty());

    const std::string path = core::joinPath(client, "game.bin");
    const fs::file_time_type before = fs::last_write_time(path);
    // Both versions have nine bytes, so the size cannot reveal the change and the modification
    // time has to.
    writeFile(path, "version-2");  // same size
    // File times are coarse; make sure this write lands on a later tick, as any real one does.
    fs::last_write_time(path, before + std::chrono::seconds(1));
    const core::UpdatePlan p = plan();
    ASSERT_EQ(downloadPaths(p), Strings{"game.bin"});
    EXPECT_EQ(p.downloads[0].kind, core::PlanItemKind::looseFile);
    EXPECT_EQ(p.downloads[0].item.destDir, staging);
    EXPECT_FALSE(p.needMerge);

    // Deleted: planned as well.
    fs::remove(path);
    EXPECT_EQ(downloadPaths(plan()), Strings{"game.bin"});
}

TEST_F(UpdatePlanTest, FolderRecordInArchiveForcesMerge) {
    list("maps/world.dat", "world");
    // The record "maps/" is an entry the manifest does not list, so it is surplus like any other,
    // even though the file below it is right.
    writeZip(zip, {{"maps/", ""}, {"maps/world.dat", "world"}});
    const core::UpdatePlan p = plan();
    EXPECT_TRUE(p.downloads.empty());
    EXPECT_TRUE(p.needMerge);
    EXPECT_EQ(p.contentEntries, Strings{"maps/world.dat"});
}

TEST_F(UpdatePlanTest, ArchiveThatCannotBeOpenedCountsAsEmpty) {
    loose("game.bin", "exe bytes");
    list("a.dat", "a");
    list("b.dat", "b");
    writeFile(zip, std::string(4096, 'z'));
    LogTail log;
    const core::UpdatePlan p = plan();
    // With no usable digests every content entry is fetched, while "game.bin" is judged from the
    // disk and stays out.
    EXPECT_EQ(downloadPaths(p), (Strings{"a.dat", "b.dat"}));
    EXPECT_TRUE(p.needMerge);
    // Exactly one warning for one plan: the failed archive is reported, but not once for each
    // entry.
    EXPECT_EQ(log.count("[WARN] hashDataZipEntries: cannot open " + zip), 1u);
}

TEST_F(UpdatePlanTest, UnreadableArchiveEntryIsDownloadedAgain) {
    const std::string big(100000, 'a');
    list("a.dat", big);
    list("b.dat", "b");
    writeZip(zip, {{"a.dat", big}, {"b.dat", "b"}});
    // A fatal assertion inside the helper ends only the helper. The macro stops this test as well,
    // so it does not go on with an intact archive.
    ASSERT_NO_FATAL_FAILURE(testsupport::corruptFirstEntryData(zip));
    const core::UpdatePlan p = plan();
    // The damage stays with the entry it hit: "b.dat" is still read and found right.
    EXPECT_EQ(downloadPaths(p), Strings{"a.dat"});
    EXPECT_TRUE(p.needMerge);
}

TEST_F(UpdatePlanTest, DigestsAreComparedExactly) {
    list("a.dat", "a");
    writeZip(zip, {{"a.dat", "a"}});
    // The same digest in upper case is a different string, so the right entry is planned for
    // download.
    manifest["a.dat"].sha256 = testsupport::asciiUpper(manifest["a.dat"].sha256);
    EXPECT_EQ(downloadPaths(plan()), Strings{"a.dat"});
}

TEST_F(UpdatePlanTest, PatternsDecideByBaseName) {
    // "x.bin/inner.dat" is content although a folder on its way matches a loose pattern, and
    // "assets/data.zip" is loose wherever it sits.
    list("x.bin/inner.dat", "inner");
    loose("assets/data.zip", "nested zip", false);
    const core::UpdatePlan p = plan();
    ASSERT_EQ(p.downloads.size(), 2u);
    EXPECT_EQ(p.downloads[0].item.relPath, "assets/data.zip");
    EXPECT_EQ(p.downloads[0].kind, core::PlanItemKind::looseFile);
    EXPECT_EQ(p.downloads[1].kind, core::PlanItemKind::contentEntry);
    EXPECT_EQ(p.contentEntries, Strings{"x.bin/inner.dat"});
}

TEST_F(UpdatePlanTest, ConcurrentPlansOverTheSameInstall) {
    for (int i = 0; i < 30; ++i) {
        loose("bin/f" + std::to_string(i) + ".bin", "loose " + std::to_string(i));
        list("c/e" + std::to_string(i), "entry " + std::to_string(i));
    }
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 30; ++i) {
        entries.push_back({"c/e" + std::to_string(i), "entry " + std::to_string(i)});
    }
    writeZip(zip, entries);
    // One slot for each thread, so the counts need no lock. They are checked on the main thread
    // after the joins.
    std::vector<int> busy(3, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                const core::UpdatePlan p = plan();
                // The install matches its manifest throughout, so any download, merge or wrong
                // entry count means that one plan disturbed another. Three threads with five
                // rounds make 15 plans over the same caches.
                if (!p.downloads.empty() || p.needMerge || p.contentEntries.size() != 30) ++busy[t];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(busy, std::vector<int>(3, 0));
}

TEST_F(UpdatePlanTest, HashLocalFilesAndPlanDownloads) {
    const std::string dir = env_.root() + "/assets";
    EXPECT_TRUE(core::hashLocalFiles(manifest, dir).empty());
    list("background.png", "picture");
    list("fonts/a.ttf", "font");
    list("missing.png", "never written");
    EXPECT_TRUE(core::hashLocalFiles(manifest, dir).empty());  // no folder yet

    writeFile(dir + "/background.png", "picture");
    writeFile(dir + "/fonts/a.ttf", "old font");
    writeFile(dir + "/not-listed.txt", "x");
    const std::map<std::string, std::string> local = core::hashLocalFiles(manifest, dir);
    // The outdated font is reported with the digest it has, since comparing is left to
    // planDownloads. The file that is missing and the one that is not listed are both absent from
    // the map.
    EXPECT_EQ(local, (std::map<std::string, std::string>{{"background.png", sha256Hex("picture")},
                                                         {"fonts/a.ttf", sha256Hex("old font")}}));

    const std::string base = "https://updates.example/launcher/files";
    // Starts from a value other than zero to show that the total is set and not added to: the
    // result is 17, where adding would give 116.
    std::uint64_t total = 99;
    const std::vector<core::DownloadItem> items =
        core::planDownloads(manifest, local, base, &total);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].relPath, "fonts/a.ttf");
    EXPECT_EQ(items[1].relPath, "missing.png");
    EXPECT_EQ(items[1].url, core::fileUrl(base, "missing.png", sha256Hex("never written")));
    // These items come without a destination folder, unlike those of an update plan, which name
    // the staging folder.
    EXPECT_TRUE(items[1].destDir.empty());
    EXPECT_EQ(total, 4u + 13u);
    // The total is optional; leaving it out gives the same number of items.
    EXPECT_EQ(core::planDownloads(manifest, local, base).size(), 2u);
}

}  // namespace
