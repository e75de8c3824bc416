/*
 * Drives whole update passes of core::UpdaterDriver against a fake HTTPS update server and judges
 * them by the files on disk, the progress snapshot, the log lines and the requests the server saw.
 * A typical case publishes a FileSet, starts a pass, waits for the driver to stop running and then
 * compares. Paths under "data/" are content entries that end up inside data.zip, while the other
 * paths are loose files in the client folder. Many cases first install clientV1, which also clears
 * the request list and the finish counter, so what they count belongs to the pass under test. One
 * plain TEST checks the disk space arithmetic without server or driver.
 */
#include "core/updater_driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assets/embedded.h"
#include "base/file_util.h"
#include "base/paths.h"
#include "core/client_update_check.h"
#include "core/data_zip_digests.h"
#include "core/free_space.h"
#include "core/localisation.h"
#include "core/manifest.h"
#include "core/update_plan.h"
#include "core/update_server.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/wait_for.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using core::UpdateMode;
using core::UpdateProgress;
using namespace testsupport;

// The literal is split after \x7f because E is a hex digit: written as one string, the escape
// would swallow it. With the seven header bytes in front, the library is recognised as a program
// file by its content and not by its name.
const std::string kElf = std::string(
                             "\x7f"
                             "ELF\x02\x01\x01",
                             7) +
                         "library code";

// Two loose programs, a loose library without a program header and two entries of data.zip.
FileSet clientV1() {
    return {{"ZARQBrevane_X11", "client program v1"},
            {"libgame.so", kElf + " v1"},
            {"libplain.so.1", "plain library bytes"},
            {"data/items.otb", "items v1"},
            {"data/map/world.otbm", "world v1"}};
}

// Gives the digests data.zip should hold for these files, keyed by full path, so that the result
// compares directly with zipDigests(). Loose files are left out because they never enter the
// archive.
std::map<std::string, std::string> contentDigests(const FileSet& files) {
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : files) {
        // rfind with position 0 can match at the start alone, which makes it a prefix test:
        // "data/items.otb" passes, "x/data/y" does not.
        if (path.rfind("data/", 0) == 0) out[path] = sha256Hex(bytes);
    }
    return out;
}

// Copies the archive's digests into the same map type as contentDigests() returns, so one ==
// catches a changed, a lost and a surplus entry alike.
std::map<std::string, std::string> zipDigests() {
    const core::EntryDigests digests = core::hashDataZipEntries(core::dataZipPath());
    return {digests.begin(), digests.end()};
}

// Looks at the owner's bit alone. A file that does not exist also gives false, so a negative
// result does not prove that the file is there.
bool isExecutable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

// Linux needs the permission to start a program or load a library; Windows has no such bit.
void expectExecutable(const std::string& path) {
#ifdef _WIN32
    (void)path;
#else
    EXPECT_TRUE(isExecutable(path)) << path;
#endif
}

// Collects paths below dir that end in suffix. A folder that does not exist gives an empty list
// instead of an exception, and an error during the walk ends it with what was found so far.
std::vector<std::string> filesUnder(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string p = it->path().string();
        // The length check has to come first: the sizes are unsigned, and a path shorter than the
        // suffix would make the subtraction wrap round to a huge position.
        if (p.size() >= suffix.size() &&
            p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(p);
    }
    return out;
}

std::string clientFile(const std::string& relPath) {
    return core::joinPath(core::clientDir(), relPath);
}

// Bytes that deflate cannot shrink.
std::string randomBytes(std::size_t size, unsigned seed) {
    // The standard fixes the sequence of mt19937 for a given seed, so the same seed gives the same
    // bytes, and thus the same digests, on every run.
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(rng() & 0xFF);
    return out;
}

// A slow transfer: the file keeps a download in flight for about two seconds.
Fault trickle() {
    // The time grows with the file: at one 50 ms delay per 512 bytes, 16384 bytes take 32 chunks
    // or about 1.6 seconds, and 32768 bytes take 64 chunks or about 3.2 seconds.
    Fault f;
    f.trickleDelayMs = 50;
    f.trickleChunk = 512;
    return f;
}

// Fixture with one driver wired to the fake server, its own progress record and a counter of
// finish callbacks. The helpers cover the usual steps: run() for a complete pass, install() for a
// known starting state, startWithASlowFile() for a pass that is still busy when the test goes on.
class UpdaterDriverTest : public HttpsServerTest {
  protected:
    // The cases compare status texts word for word in English, so the language is fixed here
    // instead of being taken from the machine.
    UpdaterDriverTest() {
        core::setCurrentLanguage("en");
#ifdef _WIN32
        // The cases name Linux's files. On Windows the same names are made this system's client
        // files and program, so that the engine goes through the same cases.
        nlohmann::json rules = nlohmann::json::parse(core::embeddedClientDataRules().text());
        rules["client"]["Windows"] = rules["client"]["Linux"];
        fake_.setClientDataRules(rules.dump());
        config_.clients["Windows"] = config_.clients["Linux"];
#endif
    }

    // start() returns while the pass is still working, so this polls until the driver stops and
    // reads the snapshot afterwards. A timeout is recorded as a failure but does not end the test,
    // which then goes on with whatever snapshot there is.
    UpdateProgress run(UpdateMode mode) {
        driver_.start(mode);
        EXPECT_TRUE(waitFor(60000, [&] { return !driver_.running(); }));
        return progress_.snapshot();
    }
    // Brings the client to a known state with a real pass, then wipes the traces of that pass.
    // ASSERT_TRUE leaves this helper alone, not the calling test, and in that case the requests
    // and the counter are not reset.
    void install(const FileSet& files) {
        fake_.setClient(files);
        ASSERT_TRUE(run(UpdateMode::Normal).done);
        server_.clearRequests();
        finished_ = 0;
    }
    // Requests for client files, by path.
    std::vector<std::string> clientFileRequests() const {
        std::vector<std::string> out;
        for (const ServedRequest& r : server_.requests()) {
            // The prefix "/client/files/" is 14 characters long, so "/client/files/data/items.otb"
            // becomes "data/items.otb", the form used in a FileSet.
            if (r.path.rfind("/client/files/", 0) == 0) out.push_back(r.path.substr(14));
        }
        return out;
    }
    // Starts a normal pass over clientV1 and a slow loose file, and returns the client once both
    // content entries are staged and the slow file's transfer is under way.
    FileSet startWithASlowFile(const std::string& slow) {
        // The pass is still running when this returns, so the caller has to cancel it or wait for
        // it. The slow file dwarfs the five small ones, which lets callers tell progress by bytes
        // from progress by file count.
        FileSet files = clientV1();
        files[slow] = std::string(32768, 's');
        fake_.setClient(files);
        server_.setFault(FakeUpdateServer::clientFilePath(slow), trickle());
        driver_.start(UpdateMode::Normal);
        // Both conditions matter: the staged entries give a cancelled pass something to keep, and
        // the request shows that the slow transfer has really begun.
        EXPECT_TRUE(waitFor(20000, [&] {
            return fs::exists(core::joinPath(core::stagingDir(), "data/items.otb")) &&
                   fs::exists(core::joinPath(core::stagingDir(), "data/map/world.otbm")) &&
                   server_.requestCount(FakeUpdateServer::clientFilePath(slow)) > 0;
        }));
        return files;
    }
    // Describes a pass that ended without success: both bars back at zero and no finish callback.
    // The counter must be zero beforehand, which holds for a fresh fixture or after install(). A
    // pass that ends with the client reported missing does call back, so those cases check their
    // fields themselves.
    void expectFailedWith(const UpdateProgress& p, const std::string& text) {
        EXPECT_EQ(p.text, text);
        EXPECT_TRUE(p.failed);
        EXPECT_FALSE(p.done);
        EXPECT_EQ(p.fileFraction, 0);
        EXPECT_EQ(p.overallFraction, 0);
        EXPECT_EQ(finished_, 0);
    }

    FakeUpdateServer fake_{server_};
    core::LauncherConfig config_ = testLauncherConfig(server_.url());
    core::UserSettings settings_;
    core::ProgressRecord progress_;
    // Atomic because the callback can run while the test's own thread is still waiting on the
    // driver or reading the counter.
    std::atomic<int> finished_{0};
    // Declared last on purpose. Members are destroyed in reverse order, so the driver goes first,
    // while the settings, the progress record and the counter its callback increments still exist.
    core::UpdaterDriver driver_{config_, settings_, progress_, [this] { ++finished_; }};
};

TEST_F(UpdaterDriverTest, FreshInstallPutsLooseFilesInPlaceAndBuildsDataZip) {
    fake_.setClient(clientV1());
    fake_.setLauncherAssets({{"background.png", "new picture"}});
    LogTail log;
    const UpdateProgress p = run(UpdateMode::Normal);

    EXPECT_EQ(p.text, "Client is up to date");
    EXPECT_TRUE(p.done);
    EXPECT_FALSE(p.failed);
    EXPECT_EQ(p.fileFraction, 1);
    EXPECT_EQ(p.overallFraction, 1);
    EXPECT_EQ(p.bytesPerSecond, 0);
    EXPECT_EQ(finished_, 1);

    for (const char* loose : {"ZARQBrevane_X11", "libgame.so", "libplain.so.1"})
        EXPECT_EQ(readFile(clientFile(loose)), clientV1().at(loose)) << loose;
    // Content entries must not also lie about as loose files: they belong in data.zip and nowhere
    // else in the client folder.
    EXPECT_FALSE(fs::exists(clientFile("data/items.otb")));
    EXPECT_EQ(zipDigests(), contentDigests(clientV1()));
    EXPECT_FALSE(fs::exists(core::stagingDir()));
    EXPECT_TRUE(filesUnder(core::appDataDir(), ".part").empty());
    EXPECT_EQ(readFile(core::joinPath(core::assetsDir(), "background.png")), "new picture");
    EXPECT_TRUE(driver_.assetsChanged().load());

    EXPECT_EQ(log.count("updater driver start, mode=normal"), 1u);
    EXPECT_EQ(log.count("client manifest parsed, 5 entries"), 1u);
    std::size_t bytes = 0;
    // The plan line carries the exact byte total, so it is summed from the same files instead of
    // being written out as a number that each edit of clientV1 would break.
    for (const auto& file : clientV1())
        bytes += file.second.size();
    EXPECT_EQ(log.count("client files plan: 5 downloads, 2 content entries, " +
                        std::to_string(bytes) + " bytes"),
              1u);
    EXPECT_EQ(log.count("update finished"), 1u);
    // The download address carries the digest of the content as a parameter, so a new version of a
    // file is asked for under a different address.
    for (const ServedRequest& r : server_.requests("/client/files/libgame.so"))
        EXPECT_EQ(r.param("hash"), sha256Hex(clientV1().at("libgame.so")));
}

#ifndef _WIN32  // execute bits are Linux's
// Three things earn the bit here: being the configured program even without a header, starting
// with an interpreter line, and starting with an ELF header. The extension alone does not, as
// notes.sh shows. The content entry begins with "#!" as well, but it goes into data.zip.
TEST_F(UpdaterDriverTest, DownloadedProgramsGetTheExecuteBitAndDataDoesNot) {
    // "*.sh" makes a script a loose file of this client.
    fake_.setClientDataRules(
        R"({"client": {"common": ["data.zip"], "Linux": ["*.so", "ZARQBrevane_X11", "*.sh"]}})");
    fake_.setClient({{"ZARQBrevane_X11", "no header, named in the configuration"},
                     {"start.sh", "#!/bin/sh\necho hi\n"},
                     {"libgame.so", kElf},
                     {"notes.sh", "echo no interpreter line\n"},
                     {"data/items.otb", "#!/not/a/program"}});
    ASSERT_TRUE(run(UpdateMode::Normal).done);

    EXPECT_TRUE(isExecutable(clientFile("ZARQBrevane_X11")));
    EXPECT_TRUE(isExecutable(clientFile("start.sh")));
    EXPECT_TRUE(isExecutable(clientFile("libgame.so")));
    EXPECT_FALSE(isExecutable(clientFile("notes.sh")));
}
#endif

TEST_F(UpdaterDriverTest, UnchangedClientDownloadsNothingAndStillFinishes) {
    // install() has set the counter back to zero, so the single finish checked below comes from
    // the second pass, which finishes although it has nothing to fetch.
    install(clientV1());
    LogTail log;
    const UpdateProgress p = run(UpdateMode::Normal);
    EXPECT_TRUE(p.done);
    EXPECT_EQ(finished_, 1);
    // Content entries are counted from the manifest and not from the downloads, so they stay at 2
    // while the downloads drop to 0.
    EXPECT_EQ(log.count("client files plan: 0 downloads, 2 content entries, 0 bytes"), 1u);
    EXPECT_TRUE(clientFileRequests().empty());
}

// Covers four kinds of change at once: a loose file changed, an entry changed, an entry dropped
// and an entry added. Dropping costs no request, which leaves three fetches, and the untouched
// program and plain library are not asked for.
TEST_F(UpdaterDriverTest, IncrementalUpdateFetchesOnlyWhatChanged) {
    install(clientV1());
    FileSet v2 = clientV1();
    v2["libgame.so"] = kElf + " v2";
    v2["data/items.otb"] = "items v2";
    v2.erase("data/map/world.otbm");
    v2["data/sounds.dat"] = "new sounds";
    fake_.setClient(v2);

    EXPECT_TRUE(run(UpdateMode::Normal).done);
    std::vector<std::string> fetched = clientFileRequests();
    // Several downloads run at once, so the order of the requests is not fixed and has to be
    // sorted before comparing.
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched,
              (std::vector<std::string>{"data/items.otb", "data/sounds.dat", "libgame.so"}));
    EXPECT_EQ(readFile(clientFile("libgame.so")), v2["libgame.so"]);
    EXPECT_EQ(zipDigests(), contentDigests(v2));
    EXPECT_FALSE(fs::exists(core::stagingDir()));
}

// With nothing to download, the archive must still be rebuilt because it holds one entry more than
// the manifest lists. A driver that merged only after downloads would leave the dropped map in
// place.
TEST_F(UpdaterDriverTest, EntryRemovedFromManifestIsMergedOutWithoutDownloads) {
    install(clientV1());
    FileSet v2 = clientV1();
    v2.erase("data/map/world.otbm");
    fake_.setClient(v2);
    LogTail log;
    EXPECT_TRUE(run(UpdateMode::Normal).done);
    EXPECT_EQ(log.count("client files plan: 0 downloads, 1 content entries, 0 bytes"), 1u);
    EXPECT_EQ(zipDigests(), contentDigests(v2));
    EXPECT_EQ(finished_, 1);
}

// When the manifest lists no entries under "data/", the archive is deleted rather than rebuilt
// empty.
TEST_F(UpdaterDriverTest, ManifestWithoutContentEntriesRemovesDataZip) {
    install(clientV1());
    fake_.setClient({{"ZARQBrevane_X11", "client program v1"}});
    EXPECT_TRUE(run(UpdateMode::Normal).done);
    EXPECT_FALSE(fs::exists(core::dataZipPath()));
}

TEST_F(UpdaterDriverTest, RepairDownloadsTheWholeClientAgainAndKeepsUserData) {
    install(clientV1());
    writeFile(clientFile("config.otml"), "locale: pl\n");
    writeFile(clientFile("settings/hotkeys.otml"), "keys");
    writeFile(clientFile("old.so"), "leftover library");
    writeFile(clientFile("data.zip.tmp"), "half a merge");
    // A stale copy at a staged path must not stand in for a download: the pass still asks for this
    // entry, and the finished archive has the right digest for it.
    writeFile(core::joinPath(core::stagingDir(), "data/items.otb"), "stale staged copy");
    LogTail log;

    const UpdateProgress p = run(UpdateMode::Repair);
    EXPECT_TRUE(p.done);
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(log.count("updater driver start, mode=repair"), 1u);
    // data.zip, the client program and the three libraries.
    EXPECT_EQ(log.count("repair pattern pass: removed 5 files"), 1u);
    EXPECT_EQ(log.count("repair manifest pass: removed 0 files"), 1u);
    // All five files are requested once more, including both entries that the old data.zip already
    // held correctly. Repair does not build on what is there.
    EXPECT_EQ(clientFileRequests().size(), clientV1().size());
    EXPECT_EQ(zipDigests(), contentDigests(clientV1()));
    EXPECT_FALSE(fs::exists(clientFile("old.so")));
    EXPECT_FALSE(fs::exists(clientFile("data.zip.tmp")));
    EXPECT_EQ(readFile(clientFile("config.otml")), "locale: pl\n");
    EXPECT_EQ(readFile(clientFile("settings/hotkeys.otml")), "keys");
}

// Repair has to obtain the manifest before it deletes anything. In the other order, an unreachable
// server would cost the player a working client.
TEST_F(UpdaterDriverTest, RepairWithoutServerDeletesNothing) {
    install(clientV1());
    fake_.removeClientManifest();
    const UpdateProgress p = run(UpdateMode::Repair);
    expectFailedWith(p, "Update failed - server unavailable. Try again.");
    EXPECT_TRUE(fs::exists(core::dataZipPath()));
    EXPECT_TRUE(fs::exists(clientFile("libgame.so")));
}

TEST_F(UpdaterDriverTest, ClearDataRemovesUserDataAndKeepsTheGame) {
    install(clientV1());
    for (const char* f : {"settings/a.otml", "bot/script.lua", "characters/x/y.dat", "config.otml",
                          "errors.log", ".log", "notes.txt", "maps/keep.otbm"})
        writeFile(clientFile(f), "x");
    fs::create_directories(clientFile("captures"));
    LogTail log;

    const UpdateProgress p = run(UpdateMode::ClearData);
    EXPECT_TRUE(p.done);
    EXPECT_EQ(finished_, 1);
    // Folders count as one entry however much they hold: settings, bot, characters and captures,
    // plus config.otml and errors.log, make six. The empty captures folder counts too.
    EXPECT_EQ(log.count("clear data pass: removed 6 entries"), 1u);
    for (const char* gone :
         {"settings", "bot", "characters", "captures", "config.otml", "errors.log"})
        EXPECT_FALSE(fs::exists(clientFile(gone))) << gone;
    // The removal goes by particular names and patterns, not by "all that is not the game": a file
    // called just ".log", an unknown text file and the maps folder survive.
    for (const char* kept :
         {".log", "notes.txt", "maps/keep.otbm", "data.zip", "ZARQBrevane_X11", "libgame.so"})
        EXPECT_TRUE(fs::exists(clientFile(kept))) << kept;
    EXPECT_TRUE(clientFileRequests().empty());
}

// User data is cleared even with no client installed. The result is shown as failed, yet the
// finish callback still runs, unlike after a failed download.
TEST_F(UpdaterDriverTest, ClearDataWithoutClientReportsItMissingAndStillFinishes) {
    writeFile(clientFile("config.otml"), "x");
    const UpdateProgress p = run(UpdateMode::ClearData);
    EXPECT_EQ(p.text, "Client files missing - re-download required");
    EXPECT_TRUE(p.failed);
    EXPECT_EQ(finished_, 1);
    EXPECT_FALSE(fs::exists(clientFile("config.otml")));
}

TEST_F(UpdaterDriverTest, ClearDataCancelledWhileFetchingRulesDeletesNothing) {
    writeFile(clientFile("config.otml"), "x");
    writeFile(clientFile("settings/a.otml"), "x");
    Fault stall;
    // Holding the reply back from its first byte keeps the driver inside the rules request, so the
    // cancel below lands before it knows what to delete.
    stall.stallAfter = 0;
    server_.setFault("/launcher/client-data.json", stall);
    driver_.start(UpdateMode::ClearData);
    ASSERT_TRUE(
        waitFor(10000, [&] { return server_.requestCount("/launcher/client-data.json") > 0; }));
    driver_.cancel();
    ASSERT_TRUE(waitFor(10000, [&] { return !driver_.running(); }));
    EXPECT_TRUE(fs::exists(clientFile("config.otml")));
    EXPECT_TRUE(fs::exists(clientFile("settings/a.otml")));
    // A plain cancel() writes no status, so the text is still the empty one from before the pass.
    EXPECT_EQ(progress_.snapshot().text, "");
    EXPECT_EQ(finished_, 0);
}

// The downloads and the merge succeed here, but the manifest offers no client program. The check
// at the end turns that into a failed status while the finish callback still runs once.
TEST_F(UpdaterDriverTest, SuccessWithoutTheSelectedExecutableReportsClientMissing) {
    fake_.setClient({{"data/items.otb", "items"}});
    const UpdateProgress p = run(UpdateMode::Normal);
    EXPECT_EQ(p.text, "Client files missing - re-download required");
    EXPECT_TRUE(p.failed);
    EXPECT_EQ(finished_, 1);
}

// One way for the manifest to be unusable. The name becomes part of the test's name, so it may
// hold only letters, digits and underscores.
struct BadManifest {
    const char* name;
    const char* body;  // nullptr: not served
};

class UpdaterDriverManifestTest : public UpdaterDriverTest,
                                  public ::testing::WithParamInterface<BadManifest> {};

TEST_P(UpdaterDriverManifestTest, UnusableManifestFailsBeforeTouchingAnything) {
    install(clientV1());
    if (GetParam().body) {
        fake_.setClientManifestBody(GetParam().body);
    } else {
        fake_.removeClientManifest();
    }
    LogTail log;
    const UpdateProgress p = run(UpdateMode::Normal);
    expectFailedWith(p, "Update failed - server unavailable. Try again.");
    EXPECT_EQ(log.count("WARN] update failed: client manifest unreachable/invalid"), 1u);
    EXPECT_EQ(zipDigests(), contentDigests(clientV1()));
}

// "{}" is valid JSON but must count as unusable. Taken at its word, it would describe a client
// without content entries, and the pass would delete data.zip.
INSTANTIATE_TEST_SUITE_P(Manifests, UpdaterDriverManifestTest,
                         ::testing::Values(BadManifest{"Unreachable", nullptr},
                                           BadManifest{"NotJson", "<html>"},
                                           BadManifest{"Empty", "{}"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three files change and two of them fail with status 500. The merge must not start although its
// own entry arrived, because the new archive would then sit beside old libraries.
TEST_F(UpdaterDriverTest, TwoFailedFilesLeaveDataZipAlone) {
    install(clientV1());
    const std::string zipBefore = readFile(core::dataZipPath());
    FileSet v2 = clientV1();
    v2["libgame.so"] = kElf + " v2";
    v2["libplain.so.1"] = "plain v2";
    v2["data/items.otb"] = "items v2";
    fake_.setClient(v2);
    Fault broken;
    broken.status = 500;
    server_.setFault(FakeUpdateServer::clientFilePath("libgame.so"), broken);
    server_.setFault(FakeUpdateServer::clientFilePath("libplain.so.1"), broken);
    LogTail log;

    const UpdateProgress p = run(UpdateMode::Normal);
    expectFailedWith(p, "Update failed - 2 file(s) could not be downloaded. Try again.");
    EXPECT_EQ(log.count("WARN] download failed (all retries exhausted): libgame.so"), 1u);
    EXPECT_EQ(log.count("WARN] download failed (all retries exhausted): libplain.so.1"), 1u);
    EXPECT_EQ(log.count("WARN] update failed, 2 files"), 1u);
    EXPECT_EQ(log.count("WARN]   failed file: "), 2u);
    EXPECT_EQ(readFile(core::dataZipPath()), zipBefore);
    // The entry that arrived waits in the staging folder for the next pass.
    EXPECT_EQ(readFile(core::joinPath(core::stagingDir(), "data/items.otb")), "items v2");
}

// v1 with every loose file and one entry changed.
FileSet clientV2() {
    FileSet v2 = clientV1();
    v2["ZARQBrevane_X11"] = "client program v2";
    v2["libgame.so"] = kElf + " v2";
    v2["libplain.so.1"] = "plain library bytes v2";
    v2["data/items.otb"] = "items v2";
    return v2;
}

// The files the game reads: the loose ones of v1 and v2, and data.zip, byte for byte.
std::map<std::string, std::string> gameFiles() {
    // The paths come from clientV2, which has the same names as clientV1, so a snapshot taken
    // before a pass and one taken after it have equal keys. The archive is kept as raw bytes, so
    // even a rebuild with the same content would show.
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : clientV2()) {
        if (path.rfind("data/", 0) != 0) out[path] = readFile(clientFile(path));
    }
    out["data.zip"] = readFile(core::dataZipPath());
    return out;
}

// Checks loose files by content and the archive by digests. Surplus entries in data.zip are
// noticed, surplus loose files are not.
void expectClient(const FileSet& files) {
    for (const auto& [path, bytes] : files) {
        if (path.rfind("data/", 0) != 0) {
            EXPECT_EQ(readFile(clientFile(path)), bytes) << path;
        }
    }
    EXPECT_EQ(zipDigests(), contentDigests(files));
}

// A pass that fails after some of its files arrived leaves the client the game reads exactly as
// it was, not new loose files beside the old data.zip; the next pass takes what arrived verified.
TEST_F(UpdaterDriverTest, FailedPassLeavesTheOldClientWholeAndTheNextOneReusesWhatArrived) {
    // The broken file is in turn a content entry, a library and the program itself, so the rule is
    // tested for what gets merged as well as for what gets moved into place.
    for (const std::string broken : {"data/items.otb", "libplain.so.1", "ZARQBrevane_X11"}) {
        SCOPED_TRACE(broken + " arrives wrong");
        // Each round starts from an empty client folder, and install() puts the finish counter
        // back to zero, which expectFailedWith() relies on after the successful pass of the round
        // before.
        fs::remove_all(core::clientDir());
        install(clientV1());
        const std::map<std::string, std::string> before = gameFiles();
        fake_.setClient(clientV2());
        Fault wrong;
        wrong.wrongTimes = 4;  // every attempt
        server_.setFault(FakeUpdateServer::clientFilePath(broken), wrong);

        expectFailedWith(run(UpdateMode::Normal),
                         "Update failed - 1 file(s) could not be downloaded. Try again.");
        EXPECT_EQ(gameFiles(), before);
        EXPECT_FALSE(fs::exists(core::joinPath(core::clientDir(), ".staging/commit.json")));

        server_.clearFault(FakeUpdateServer::clientFilePath(broken));
        server_.clearRequests();
        EXPECT_TRUE(run(UpdateMode::Normal).done);
        // Four files differ between v1 and v2. Three of them arrived in the failed pass and were
        // kept, so the second pass asks for the broken one alone.
        EXPECT_EQ(clientFileRequests(), std::vector<std::string>{broken});
        expectClient(clientV2());
        expectExecutable(clientFile("ZARQBrevane_X11"));
        expectExecutable(clientFile("libgame.so"));
        EXPECT_FALSE(fs::exists(core::stagingDir()));
    }
}

// A pass killed while it moved the new files into place left its record: the next pass carries
// it out before anything else. A record that cannot be trusted goes with the staged files, and
// the pass replaces what still differs.
TEST_F(UpdaterDriverTest, AnInterruptedSwitchIsFinishedByTheNextPass) {
    // The order counts: moves[] below is filled in the same order as the record, data.zip first
    // and then these three, and movedBefore picks the first moves from it.
    const std::vector<std::string> loose = {"ZARQBrevane_X11", "libgame.so", "libplain.so.1"};
    const std::string tmpZip = ".staging/tmp/data.zip-0123456789abcdef.tmp";
    // Builds a record of this shape: {"moves":[["<staged
    // archive>","data.zip"],[".staging/files/libgame.so","libgame.so"], ...],"removals":[]}. Paths
    // are relative to the client folder, source first and target second.
    std::string record = R"({"moves":[[")" + tmpZip + R"(","data.zip"])";
    for (const std::string& path : loose)
        record += R"(,[".staging/files/)" + path + R"(",")" + path + R"("])";
    record += R"(],"removals":[]})";
    // One state a killed pass can leave behind. The list of expected fetches is sorted, and an
    // empty list also marks the record as one that the next pass carries out.
    struct Case {
        const char* what;
        std::string record;
        int movedBefore;  // moves of the record made before the kill
        std::vector<std::string> fetched;
    };
    // With two moves made, data.zip and the program are already new. If the record is then
    // rejected, the staged libraries are dropped with it, so exactly libgame.so and libplain.so.1
    // are fetched again. With all four made, the sources are gone and the next pass has to accept
    // those moves as done.
    const Case cases[] = {
        {"two of four moves made", record, 2, {}},
        {"every move made, record left", record, 4, {}},
        {"record cut short",
         record.substr(0, record.size() / 2),
         2,
         {"libgame.so", "libplain.so.1"}},
        {"record naming a place outside",
         R"({"moves":[[".staging/files/libgame.so","../libgame.so"]],"removals":[]})",
         2,
         {"libgame.so", "libplain.so.1"}},
        {"record moving out of the client",
         R"({"moves":[["libgame.so","x"]],"removals":[]})",
         2,
         {"libgame.so", "libplain.so.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(core::clientDir());
        install(clientV1());
        const FileSet v2 = clientV2();
        fake_.setClient(v2);
        // What the killed pass had staged and written, and the moves it made.
        std::vector<std::pair<std::string, std::string>> moves = {{tmpZip, "data.zip"}};
        std::vector<ZipEntry> entries;
        for (const auto& [path, bytes] : v2) {
            if (path.rfind("data/", 0) == 0) entries.push_back({path, bytes});
        }
        core::ensureParentDir(clientFile(tmpZip));
        writeZip(clientFile(tmpZip), entries);
        for (const std::string& path : loose) {
            writeFile(clientFile(".staging/files/" + path), v2.at(path));
            // A rename keeps the file mode, so the bit has to be on the staged copy already. The
            // program that is moved into place is then executable without a further step.
            fs::permissions(clientFile(".staging/files/" + path), fs::perms::owner_exec,
                            fs::perm_options::add);
            moves.push_back({".staging/files/" + path, path});
        }
        writeFile(clientFile(".staging/commit.json"), c.record);
        // Plays the part of the killed pass by making the first moves of the list and leaving the
        // others staged.
        for (int i = 0; i < c.movedBefore; ++i)
            fs::rename(clientFile(moves[i].first), clientFile(moves[i].second));

        // The check runs before the pass. It must report an update even when all moves are made
        // and the files already match v2, because the record is still waiting to be dealt with.
        core::ClientUpdateCheck check;
        check.startCheck(config_, settings_);
        ASSERT_TRUE(waitFor(30000, [&] { return !check.isRunning(); }));
        EXPECT_EQ(check.state(), core::Available) << "the GUI offers the update that finishes it";

        // Created after install() and anew in each round, so the counts below cover this pass
        // alone.
        LogTail log;
        EXPECT_TRUE(run(UpdateMode::Normal).done);
        std::vector<std::string> fetched = clientFileRequests();
        std::sort(fetched.begin(), fetched.end());
        EXPECT_EQ(fetched, c.fetched);
        const bool trusted = c.fetched.empty();
        // The line gives the number of moves in the record, not of those still to do, so it says 4
        // whether two or all of them had been made.
        EXPECT_EQ(log.count("INFO] finishing an interrupted update: 4 moves, 0 removals"),
                  trusted ? 1u : 0u);
        EXPECT_EQ(log.count("WARN] an interrupted update left a record that cannot be read"),
                  trusted ? 0u : 1u);
        expectClient(v2);
        expectExecutable(clientFile("ZARQBrevane_X11"));
        EXPECT_FALSE(fs::exists(core::stagingDir()));
        EXPECT_FALSE(fs::exists(clientFile(".staging/commit.json")));
    }
}

TEST_F(UpdaterDriverTest, FailedMergeKeepsStagedFiles) {
    fake_.setClient(clientV1());
    // A folder where the new archive must go.
    writeFile(core::dataZipPath() + "/blocker", "x");
    LogTail log;
    const UpdateProgress p = run(UpdateMode::Normal);
    expectFailedWith(p, "Update failed - could not merge game data. Try again.");
    EXPECT_EQ(log.count("ERROR] data.zip merge failed: "), 1u);
    // The downloads were verified before the merge failed, so they stay staged for another try.
    // Being data, the entry has no execute bit either.
    const std::string staged = core::joinPath(core::stagingDir(), "data/items.otb");
    EXPECT_EQ(readFile(staged), "items v1");
    EXPECT_FALSE(isExecutable(staged));
    EXPECT_EQ(log.count("update finished"), 0u);
}

TEST_F(UpdaterDriverTest, ObsoleteDataZipThatCannotBeRemovedFailsTheMerge) {
    install(clientV1());
    const std::string slow = "libslow.so";
    // The new client has no content entries, so the plan is to remove data.zip. The slow library
    // keeps the pass busy long enough to swap the archive before that happens.
    fake_.setClient({{"ZARQBrevane_X11", "client program v1"}, {slow, std::string(8192, 's')}});
    server_.setFault(FakeUpdateServer::clientFilePath(slow), trickle());
    LogTail log;
    driver_.start(UpdateMode::Normal);
    // The plan has counted on removing data.zip; while the download runs it turns into a folder.
    ASSERT_TRUE(waitFor(
        20000, [&] { return server_.requestCount(FakeUpdateServer::clientFilePath(slow)) > 0; }));
    fs::remove(core::dataZipPath());
    // The file inside matters: an empty folder could still be removed by a plain delete, one with
    // content cannot.
    writeFile(core::dataZipPath() + "/inside", "x");
    ASSERT_TRUE(waitFor(60000, [&] { return !driver_.running(); }));

    expectFailedWith(progress_.snapshot(), "Update failed - could not merge game data. Try again.");
    EXPECT_EQ(
        log.count("ERROR] data.zip merge failed: cannot remove obsolete " + core::dataZipPath()),
        1u);
}

TEST_F(UpdaterDriverTest, StagingFolderThatCannotBeCreatedFailsThePass) {
    fake_.setClient(clientV1());
    // Whatever stands where the staging folder belongs is the launcher's to replace, but not a
    // file in the client folder's own place.
    writeFile(core::clientDir(), "a file where the folder belongs");
    LogTail log;
    const UpdateProgress p = run(UpdateMode::Normal);
    // This failure travels as an exception and not as one of the foreseen outcomes, so the player
    // sees the bare text and the reason goes to the log.
    expectFailedWith(p, "Update failed");
    EXPECT_EQ(log.count("ERROR] update exception: cannot create staging dir"), 1u);
}

// The first seconds of a pass, before any byte of a file arrives, say what the pass is doing.
TEST_F(UpdaterDriverTest, WhileTheManifestIsFetchedTheStatusSaysSo) {
    fake_.setClient(clientV1());
    // Holds the reply from the first request on, so the status stays observable for as long as the
    // test needs. Without the release further down, the pass could not go on.
    fake_.holdClientManifestFrom(1);
    driver_.start(UpdateMode::Normal);
    UpdateProgress p;
    EXPECT_TRUE(waitFor(20000, [&] {
        // The snapshot is kept outside the lambda so that a timeout reports the last text seen.
        p = progress_.snapshot();
        return fake_.clientManifestRequests() > 0 &&
               p.text == "Getting the list of client files...";
    })) << p.text;
    EXPECT_FALSE(p.done);
    EXPECT_FALSE(p.failed);
    fake_.releaseClientManifest();
    ASSERT_TRUE(waitFor(60000, [&] { return !driver_.running(); }));
    EXPECT_TRUE(progress_.snapshot().done);
}

TEST_F(UpdaterDriverTest, CancelDuringDownloadsWritesNoStatusAndKeepsStagedFiles) {
    const std::string slow = "libslow.so";
    LogTail log;
    const FileSet files = startWithASlowFile(slow);
    const std::string staged = core::joinPath(core::stagingDir(), "data/items.otb");
    // The ticker shows the transfer in flight: five of six files done, the last one under way.
    // The slot that finished the others stops counting for the file bar after two seconds.
    UpdateProgress ticked;
    EXPECT_TRUE(waitFor(5000, [&] {
        ticked = progress_.snapshot();
        return ticked.text == "Downloading libslow.so" && ticked.fileFraction > 0 &&
               ticked.fileFraction < 1 && ticked.bytesPerSecond > 0;
    }));
    // Five of six files are in, but the slow one is most of the bytes: the overall bar counts
    // bytes, not files.
    std::int64_t planned = 0;
    for (const auto& file : files)
        planned += static_cast<std::int64_t>(file.second.size());
    // What the five small files add up to. More than this in bytesDone proves that the unfinished
    // transfer is counted while it runs, and less than the planned total proves that it is not
    // counted as complete.
    const std::int64_t others = planned - static_cast<std::int64_t>(files.at(slow).size());
    EXPECT_EQ(ticked.bytesTotal, planned);
    EXPECT_GT(ticked.bytesDone, others);
    EXPECT_LT(ticked.bytesDone, planned);
    // Both values come from the same snapshot, so the fraction can be recomputed from its own byte
    // count instead of allowing for progress made in between.
    EXPECT_FLOAT_EQ(ticked.overallFraction, static_cast<float>(ticked.bytesDone) / planned);
    EXPECT_GT(ticked.secondsLeft, 0);
    EXPECT_FALSE(ticked.done);
    EXPECT_FALSE(ticked.failed);

    driver_.cancel();
    ASSERT_TRUE(waitFor(5000, [&] { return !driver_.running(); }));
    const UpdateProgress p = progress_.snapshot();
    EXPECT_FALSE(p.done);
    EXPECT_FALSE(p.failed);
    EXPECT_EQ(finished_, 0);
    EXPECT_EQ(readFile(staged), "items v1");
    EXPECT_FALSE(fs::exists(clientFile(slow)));
    EXPECT_TRUE(filesUnder(core::appDataDir(), ".part").empty());
    EXPECT_EQ(log.count("update failed"), 0u);
    EXPECT_EQ(log.count("update finished"), 0u);
}

// Unlike cancel(), cancelByPlayer() leaves a status for the player. The snapshot has the failed
// flag set, so lastOutcome() is what tells a cancelled pass from one that went wrong.
TEST_F(UpdaterDriverTest, CancelledByThePlayerSaysSoAndTheNextPassFinishesTheJob) {
    const std::string slow = "libslow.so";
    LogTail log;
    const FileSet files = startWithASlowFile(slow);
    driver_.cancelByPlayer();
    ASSERT_TRUE(waitFor(10000, [&] { return !driver_.running(); }));
    expectFailedWith(progress_.snapshot(), "Update cancelled - downloaded files are kept.");
    EXPECT_EQ(driver_.lastOutcome(), core::PassOutcome::Cancelled);
    EXPECT_EQ(log.count("INFO] update cancelled; verified files are kept for the next pass"), 1u);
    EXPECT_TRUE(filesUnder(core::appDataDir(), ".part").empty());

    // Lifts the delay and forgets the first pass's requests, so that the zero below speaks for the
    // second pass alone.
    server_.clearFault(FakeUpdateServer::clientFilePath(slow));
    server_.clearRequests();
    EXPECT_TRUE(run(UpdateMode::Normal).done);
    EXPECT_EQ(driver_.lastOutcome(), core::PassOutcome::Done);
    EXPECT_EQ(server_.requestCount(FakeUpdateServer::clientFilePath("data/items.otb")), 0u)
        << "the verified file was kept";
    EXPECT_EQ(readFile(clientFile(slow)), files.at(slow));
}

// A pass that cannot fit once filled the disk as far as it could; it fails at once now.
TEST_F(UpdaterDriverTest, PassThatCannotFitFailsBeforeDownloadingAndSaysWhatItNeeds) {
    nlohmann::json manifest = nlohmann::json::object();
    for (int i = 0; i < 200; ++i) {
        // The digest is a mere placeholder of the right length, since the pass has to stop before
        // any of these files is requested.
        manifest["lib" + std::to_string(i) + ".so"] = {{"hash", std::string(64, 'a')},
                                                       {"size", core::kMaxManifestFileSize}};
    }
    fake_.setClientManifestBody(manifest.dump());
    LogTail log;
    const UpdateProgress p = run(UpdateMode::Normal);
    // The log line below gives 2147483648000 bytes for the 200 files, or 10737418240 for each.
    // Divided by 1024 four times that is about 1.95, shown as 2.0. The free space differs between
    // machines, so only the text around it is compared, and the case needs a disk with less than
    // this amount free.
    const std::string prefix = "Update failed - not enough disk space: 2.0 TB needed, ";
    EXPECT_EQ(p.text.substr(0, prefix.size()), prefix) << p.text;
    EXPECT_EQ(p.text.substr(p.text.size() - 6), " free.") << p.text;
    EXPECT_TRUE(p.failed);
    EXPECT_EQ(driver_.lastOutcome(), core::PassOutcome::Failed);
    EXPECT_TRUE(clientFileRequests().empty());
    EXPECT_EQ(log.count("WARN] update failed: not enough free space (2147483648000 bytes needed, "),
              1u);
}

// What the pass is said to need bounds what it writes: downloads, staging and the new archive,
// even for data that deflate cannot shrink.
TEST_F(UpdaterDriverTest, TheSpaceAPassNeedsBoundsWhatItWrites) {
    install(clientV1());
    FileSet v2 = clientV1();
    v2["data/items.otb"] = randomBytes(300000, 7);
    v2["data/sounds/new.ogg"] = randomBytes(200000, 8);
    v2["libgame.so"] = kElf + " v2";
    fake_.setClient(v2);
    const auto manifest = core::parseManifest(FakeUpdateServer::manifestJson(v2));
    // The plan has to be made before the pass runs, because it reads the archive, the client
    // folder and the staging folder that the pass then changes.
    const core::UpdatePlan plan = core::buildUpdatePlan(
        core::clientFilesBase(server_.url()), manifest, core::chooseClientDataRules(std::nullopt),
        core::hashDataZipEntries(core::dataZipPath()), core::clientDir(), core::stagingDir());
    ASSERT_TRUE(plan.needMerge);
    const std::uint64_t needed =
        core::bytesPassWrites(plan, manifest, core::dataZipPath(), core::stagingDir());

    ASSERT_TRUE(run(UpdateMode::Normal).done);
    // The downloads come to 300000 + 200000 + 22 bytes, and the new archive holds the same random
    // data again plus the small map entry, so about a million bytes are written. The upper limit
    // leaves roughly a tenth of that, which keeps the estimate from refusing passes that would
    // fit.
    const std::uint64_t written = plan.totalBytes + fs::file_size(core::dataZipPath());
    EXPECT_GE(needed, written);
    EXPECT_LT(needed, written + written / 10 + 4096) << "and not by much more";
}

// Downloads without a size count at their ceiling, but only as many as run at once: the largest
// six; an empty file's digest needs no more than the slack.
TEST(BytesDownloadsWrite, UnsizedItemsCountAtTheirCeilingSixAtATime) {
    // A size of 0 stands for a download whose size is not known. Its limit then counts instead,
    // while an item with a size ignores its limit.
    const auto item = [](std::uint64_t size, std::uint64_t limit, const char* sha256) {
        core::DownloadItem it;
        it.size = size;
        it.unsizedLimit = limit;
        it.sha256 = sha256;
        return it;
    };
    constexpr std::uint64_t kGiB = core::kUnsizedFileLimit;
    constexpr std::uint64_t kSlack = core::kDownloadSizeSlack;
    struct Case {
        const char* what;
        std::vector<core::DownloadItem> items;
        std::uint64_t bytes;
    };
    // In the last case the limits 1 and 2 drop out as the two smallest of eight, leaving 30 + 40 +
    // 50 + 60 + 70 + 80 = 330. The sized item adds its 7 bytes on top, whatever its limit, for a
    // total of 337.
    const std::vector<Case> cases = {
        {"sized only", {item(100, kGiB, "a"), item(250, kGiB, "b")}, 350},
        {"one unsized", {item(100, kGiB, "a"), item(0, kGiB, "b")}, 100 + kGiB},
        {"an empty file", {item(0, kGiB, core::kEmptyFileDigest)}, kSlack},
        {"eight unsized, the six largest",
         {item(0, 1, "a"), item(0, 2, "b"), item(0, 30, "c"), item(0, 40, "d"), item(0, 50, "e"),
          item(0, 60, "f"), item(0, 70, "g"), item(0, 80, "h"), item(7, kGiB, "i")},
         30 + 40 + 50 + 60 + 70 + 80 + 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::bytesDownloadsWrite(c.items), c.bytes) << c.what;
}

TEST_F(UpdaterDriverTest, SecondStartCancelsTheFirstPassAndRunsAFreshOne) {
    const std::string slow = "libslow.so";
    FileSet files = clientV1();
    files[slow] = std::string(16384, 's');
    fake_.setClient(files);
    server_.setFault(FakeUpdateServer::clientFilePath(slow), trickle());
    LogTail log;
    driver_.start(UpdateMode::Normal);
    ASSERT_TRUE(waitFor(
        20000, [&] { return server_.requestCount(FakeUpdateServer::clientFilePath(slow)) > 0; }));
    // Lifted before the second start, so that the fresh pass is not slowed down by the fault that
    // served to catch the first one halfway.
    server_.clearFault(FakeUpdateServer::clientFilePath(slow));

    driver_.start(UpdateMode::Normal);  // waits for the first pass to end
    ASSERT_TRUE(waitFor(60000, [&] { return !driver_.running(); }));
    EXPECT_TRUE(progress_.snapshot().done);
    // Two passes start but one finishes. The replaced pass leaves neither a finish callback nor a
    // failure line in the log.
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(log.count("updater driver start, mode=normal"), 2u);
    EXPECT_EQ(log.count("update finished"), 1u);
    EXPECT_EQ(log.count("update failed"), 0u);
    EXPECT_EQ(readFile(clientFile(slow)), files[slow]);
}

// The first copy of the library is wrong, so its bytes are taken off the progress again and a
// second copy is fetched. A speed computed from that drop would be negative unless it is held at
// zero.
TEST_F(UpdaterDriverTest, BytesTakenBackAfterABadCopyNeverShowAsNegativeSpeed) {
    const std::string big = "libbig.so";
    fake_.setClient({{"ZARQBrevane_X11", "client program v1"}, {big, std::string(262144, 'b')}});
    Fault once;
    once.wrongTimes = 1;
    once.trickleDelayMs = 50;
    // At 16384 bytes per 50 ms, each copy takes 16 chunks or about 0.8 seconds, which leaves the
    // polling time to see the speed around the drop.
    once.trickleChunk = 16384;
    server_.setFault(FakeUpdateServer::clientFilePath(big), once);
    driver_.start(UpdateMode::Normal);
    // Starts at zero and can only go down, so ending at exactly zero means that no sampled speed
    // was negative.
    double slowest = 0;
    ASSERT_TRUE(waitFor(60000, [&] {
        slowest = std::min(slowest, progress_.snapshot().bytesPerSecond);
        return !driver_.running();
    }));
    EXPECT_EQ(slowest, 0);
    EXPECT_EQ(server_.requestCount(FakeUpdateServer::clientFilePath(big)), 2u);
    EXPECT_TRUE(progress_.snapshot().done);
}

TEST_F(UpdaterDriverTest, FailedLauncherAssetIsOnlyAWarning) {
    fake_.setClient(clientV1());
    fake_.setLauncherAssets({{"background.png", "picture"}, {"logo.png", "logo"}});
    Fault broken;
    broken.status = 500;
    server_.setFault(FakeUpdateServer::launcherFilePath("background.png"), broken);
    LogTail log;
    const UpdateProgress p = run(UpdateMode::Normal);
    EXPECT_TRUE(p.done);
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(log.count("WARN] launcher asset failed (soft): background.png"), 1u);
    EXPECT_EQ(readFile(core::joinPath(core::assetsDir(), "logo.png")), "logo");
    // The flag stays false although logo.png was written. In the fresh install case, where no
    // asset failed, it is true.
    EXPECT_FALSE(driver_.assetsChanged().load());
}

}  // namespace
