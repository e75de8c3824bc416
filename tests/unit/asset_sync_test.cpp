/*
 * Checks how launcher assets listed by a fake HTTPS server turn into a download plan, files in the
 * assets folder and a request to reload the background. The first four tests list files on the
 * fake, call sync() and then look at the disk, log, request counts or flag; the last two call
 * core::planAssets directly and examine the plan alone. Whatever shapes a run, such as the
 * listing, faults, config_ and files already on disk, has to be set before sync().
 */
#include "core/asset_sync.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/wait_for.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

std::string asset(const std::string& name) {
    return core::joinPath(core::assetsDir(), name);
}

class AssetSyncTest : public HttpsServerTest {
  protected:
    // Polls until the sync stops running, so later assertions see its final state. A timeout is
    // only an EXPECT failure, so the test body still goes on.
    void sync() {
        sync_.startAssetSync(config_);
        EXPECT_TRUE(waitFor(30000, [&] { return !sync_.running(); }));
    }

    FakeUpdateServer fake_{server_};
    core::LauncherConfig config_ = testLauncherConfig(server_.url());
    // Declared last and therefore destroyed first, while config_ and the fake server still exist.
    core::AssetSync sync_;
};

TEST_F(AssetSyncTest, InstallersAndChecksumListsAreNeverFetched) {
    fake_.setLauncherAssets({{"background.png", "picture"},
                             {"launcher-setup.exe", "x"},
                             {"SHA256SUMS.txt", "x"},
                             {"SHA256SUMS", "x"},
                             {"setup-1.2.deb", "x"},
                             {"brevane.pkg", "x"},
                             {"brevane.dmg", "x"},
                             {"launcher-1.2.AppImage", "x"},
                             {"art/launcher-logo.png", "x"},
                             {"art/frame.png", "frame"}});
    LogTail log;
    sync();
    // Two of the ten entries remain: "picture" has 7 bytes and "frame" 5, which makes 12. The
    // count also covers the four excluded names that the loop below does not look for.
    EXPECT_EQ(log.count("INFO] launcher assets plan: 2 downloads, 12 bytes"), 1u);
    EXPECT_EQ(readFile(asset("background.png")), "picture");
    EXPECT_EQ(readFile(asset("art/frame.png")), "frame");
    for (const char* excluded :
         {"launcher-setup.exe", "SHA256SUMS.txt", "setup-1.2.deb", "art/launcher-logo.png"})
        EXPECT_FALSE(fs::exists(asset(excluded))) << excluded;
    EXPECT_TRUE(sync_.backgroundChanged().exchange(false));
}

TEST_F(AssetSyncTest, BackgroundAlreadyInPlaceIsLeftAlone) {
    fake_.setLauncherAssets({{"background.png", "picture"}});
    writeFile(asset("background.png"), "picture");
    writeFile(asset("retired.png"), "no longer listed");
    LogTail log;
    sync();
    EXPECT_EQ(log.count("launcher assets plan: 0 downloads, 0 bytes"), 1u);
    // The file on disk already matches the listing, so not even a request for it may go out.
    EXPECT_EQ(server_.requestCount(FakeUpdateServer::launcherFilePath("background.png")), 0u);
    EXPECT_FALSE(sync_.backgroundChanged().load());
    // A sync adds files but leaves those the listing no longer names.
    EXPECT_TRUE(fs::exists(asset("retired.png")));
}

TEST_F(AssetSyncTest, OnlyTheConfiguredBackgroundAsksForAReload) {
    config_.background = "bg.png";
    fake_.setLauncherAssets({{"background.png", "picture"}});
    sync();
    EXPECT_EQ(readFile(asset("background.png")), "picture");
    EXPECT_FALSE(sync_.backgroundChanged().load());

    // Only bg.png is new this time, so the flag can only come from the configured name.
    fake_.setLauncherAssets({{"background.png", "picture"}, {"bg.png", "other"}});
    sync();
    EXPECT_TRUE(sync_.backgroundChanged().load());
}

TEST_F(AssetSyncTest, FailedBackgroundKeepsTheOldPicture) {
    fake_.setLauncherAssets({{"background.png", "picture"}, {"logo.png", "logo"}});
    writeFile(asset("background.png"), "old picture");
    Fault broken;
    broken.status = 500;
    server_.setFault(FakeUpdateServer::launcherFilePath("background.png"), broken);
    sync();
    // The first try and three more all get status 500; the old picture must survive each of them.
    EXPECT_EQ(server_.requestCount(FakeUpdateServer::launcherFilePath("background.png")), 4u);
    EXPECT_EQ(readFile(asset("background.png")), "old picture");
    EXPECT_EQ(readFile(asset("logo.png")), "logo");
    EXPECT_FALSE(sync_.backgroundChanged().load());
}

TEST_F(AssetSyncTest, NoManifestMeansAnEmptyPlan) {
    LogTail log;
    const core::AssetPlan plan = core::planAssets(config_, [] { return false; });
    EXPECT_TRUE(plan.items.empty());
    EXPECT_EQ(plan.totalBytes, 0u);
    EXPECT_FALSE(plan.backgroundChanged);
    EXPECT_EQ(log.count("launcher assets plan"), 0u);
}

TEST_F(AssetSyncTest, PlanItemsGoToTheAssetsFolder) {
    fake_.setLauncherAssets({{"background.png", "picture"}, {"sub/x y.png", "xy"}});
    const core::AssetPlan plan = core::planAssets(config_, [] { return false; });
    ASSERT_EQ(plan.items.size(), 2u);
    EXPECT_EQ(plan.totalBytes, 9u);
    EXPECT_TRUE(plan.backgroundChanged);
    for (const core::DownloadItem& item : plan.items)
        EXPECT_EQ(item.destDir, core::assetsDir());
    // The slash stays, the space becomes %20, and the hash is that of the file's content.
    EXPECT_EQ(plan.items[1].url,
              server_.url("/launcher/files/sub/x%20y.png?hash=" + sha256Hex("xy")));

    EXPECT_TRUE(core::backgroundNeedsReload(plan, {}, config_));
    // Items in the second argument count against a reload only if the background is among them.
    EXPECT_TRUE(core::backgroundNeedsReload(plan, {plan.items[1]}, config_));
    EXPECT_FALSE(core::backgroundNeedsReload(plan, {plan.items[0]}, config_));
}

}  // namespace
