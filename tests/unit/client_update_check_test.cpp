/*
 * Runs the client update check against a fake HTTPS server and compares the state it ends in with
 * what is on disk. The tests publish a file set on the server, place the same or a deliberately
 * different set in the client folder, and let the check run in the background until it stops. The
 * checker lives for the whole test, so a second check starts from the state the first one left.
 * Log lines and the server's request list show what else a check did.
 */
#include "core/client_update_check.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/wait_for.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// A library is a loose file by its system's name (the client-data rules); anything else would
// be packed into data.zip.
#ifdef _WIN32
const char* const kLibrary = "libgame.dll";
#else
const char* const kLibrary = "libgame.so";
#endif

const FileSet kClient = {{testClientExe(), "client program"},
                         {kLibrary, "library"},
                         {"data/items.otb", "items"},
                         {"data/world.otbm", "world"}};

// Puts files on disk as an update would have left them.
void installDirectly(const FileSet& files) {
    std::vector<ZipEntry> entries;
    for (const auto& [path, bytes] : files) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The entry keeps its full name, data/ included, inside the archive.
        if (path.rfind("data/", 0) == 0) {
            entries.push_back({path, bytes});
        } else {
            writeFile(core::joinPath(core::clientDir(), path), bytes);
        }
    }
    writeZip(core::dataZipPath(), entries);
}

class ClientUpdateCheckTest : public HttpsServerTest {
  protected:
    // Waits up to 30 seconds for the background run to end. A timeout is recorded as a failure but
    // does not stop the test, and the state is returned either way.
    int check(const core::LauncherConfig& config) {
        check_.startCheck(config, settings_);
        EXPECT_TRUE(waitFor(30000, [&] { return !check_.isRunning(); }));
        return check_.state();
    }
    int check() { return check(config_); }

    // The order of these members matters: config_ needs the server's address, and check_ comes
    // last so that it is destroyed first, while the settings and the fake server still exist.
    FakeUpdateServer fake_{server_};
    core::LauncherConfig config_ = testLauncherConfig(server_.url());
    core::UserSettings settings_;
    core::ClientUpdateCheck check_;
};

TEST_F(ClientUpdateCheckTest, MatchingInstallIsUpToDateAndSaysNothing) {
    fake_.setClient(kClient);
    installDirectly(kClient);
    EXPECT_EQ(check_.state(), core::NotChecked);
    LogTail log;
    EXPECT_EQ(check(), core::UpToDate);
    EXPECT_EQ(log.count("client-update: available"), 0u);
}

TEST_F(ClientUpdateCheckTest, EmptyClientFolderNeedsAnUpdateAndTheCheckWritesNothing) {
    fake_.setClient(kClient);
    LogTail log;
    EXPECT_EQ(check(), core::Available);
    EXPECT_EQ(log.count("INFO] client-update: available (installed state differs from server)"),
              1u);
    EXPECT_FALSE(fs::exists(core::stagingDir()));
    EXPECT_FALSE(fs::exists(core::dataZipPath()));
    // The library is missing locally, yet no request for it may reach the server: finding a
    // difference must not start the download.
    EXPECT_TRUE(server_.requests(std::string("/client/files/") + kLibrary).empty());
}

TEST_F(ClientUpdateCheckTest, DataZipMissingOneEntryNeedsAnUpdate) {
    fake_.setClient(kClient);
    FileSet partial = kClient;
    partial.erase("data/world.otbm");
    installDirectly(partial);
    EXPECT_EQ(check(), core::Available);
}

TEST_F(ClientUpdateCheckTest, DeletedExecutableNeedsAnUpdate) {
    fake_.setClient(kClient);
    installDirectly(kClient);
    ASSERT_EQ(check(), core::UpToDate);
    fs::remove(fs::u8path(core::joinPath(core::clientDir(), testClientExe())));
    EXPECT_EQ(check(), core::Available);
}

TEST_F(ClientUpdateCheckTest, ChangedServerFileIsFoundOnTheNextCheck) {
    fake_.setClient(kClient);
    installDirectly(kClient);
    ASSERT_EQ(check(), core::UpToDate);
    FileSet v2 = kClient;
    v2["data/items.otb"] = "items v2";
    fake_.setClient(v2);
    EXPECT_EQ(check(), core::Available);
}

TEST_F(ClientUpdateCheckTest, WithoutServerAnInstalledClientMayStillBePlayed) {
    // Nothing is expected to listen on port 1, so the manifest request fails. The state then
    // depends on the disk alone, and lastCheckFailed() tells this UpToDate from a confirmed one.
    core::LauncherConfig offline = testLauncherConfig("https://127.0.0.1:1");
    LogTail log;
    EXPECT_EQ(check(offline), core::Available);  // nothing installed
    EXPECT_TRUE(check_.lastCheckFailed());
    installDirectly(kClient);
    EXPECT_EQ(check(offline), core::UpToDate);
    EXPECT_TRUE(check_.lastCheckFailed()) << "up to date only as far as anyone can tell";
    EXPECT_EQ(log.count("client-update: available"), 0u);
    // The later check reaches the server, and its success has to clear the failure flag.
    fake_.setClient(kClient);
    EXPECT_EQ(check(), core::UpToDate);
    EXPECT_FALSE(check_.lastCheckFailed());
}

TEST_F(ClientUpdateCheckTest, StopDuringManifestDownloadKeepsThePreviousState) {
    fake_.setClient(kClient);
    installDirectly(kClient);
    ASSERT_EQ(check(), core::UpToDate);
    Fault stall;
    stall.stallAfter = 0;
    server_.setFault("/client/manifest.json", stall);
    // With the executable gone, a check that ran to its end would report Available. UpToDate at
    // the end therefore shows that the stopped check left the state alone.
    fs::remove(fs::u8path(core::joinPath(core::clientDir(), testClientExe())));

    check_.startCheck(config_, settings_);
    // The first check made request one, so a count of two means the second check has reached the
    // stalled download.
    ASSERT_TRUE(waitFor(10000, [&] { return server_.requestCount("/client/manifest.json") == 2; }));
    const auto before = std::chrono::steady_clock::now();
    check_.stop();
    // The stop has to break off the stalled transfer instead of waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_FALSE(check_.isRunning());
    EXPECT_EQ(check_.state(), core::UpToDate);
}

}  // namespace
