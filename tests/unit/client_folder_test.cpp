// The client folder is the launcher's alone: one pass at a time, nothing written or removed
// through a link planted in the launcher's folders, no hang on a FIFO, manifest names that
// cannot collide with each other or with temporary files, a data.zip holding a name twice rebuilt
// whole, and local files read whole only up to a size. Each test is one case of the kind that
// corrupted or lost data before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/app_controller.h"
#include "core/asset_sync.h"
#include "core/client_locale.h"
#include "core/client_lock.h"
#include "core/client_update_check.h"
#include "core/data_zip_digests.h"
#include "core/localisation.h"
#include "core/news.h"
#include "core/self_update.h"
#include "core/updater_driver.h"
#include "core/user_settings.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/wait_for.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using core::UpdateMode;
using core::UpdateProgress;
using namespace testsupport;

FileSet release() {
    return {{"ZARQBrevane_X11", "client program"},
            {"libgame.so", "library v1"},
            {"libgame.so.1", "versioned library v1"},
            {"data/items.otb", "items v1"},
            {"data/map/world.otbm", "world v1"}};
}

std::string clientFile(const std::string& rel) {
    return core::joinPath(core::clientDir(), rel);
}

// Every node below root, links as links: relative path -> content, "->target" or "/".
std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            out[rel] = "->" + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            out[rel] = "/";
        } else if (it->is_regular_file()) {
            out[rel] = readFile(it->path().string());
        } else {
            out[rel] = "?";
        }
    }
    return out;
}

bool isRegular(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

class ClientFolderTest : public HttpsServerTest {
  protected:
    ClientFolderTest() {
        core::setCurrentLanguage("en");
        fake_.setClient(release());
    }

    UpdateProgress run(UpdateMode mode) {
        driver_.start(mode);
        EXPECT_TRUE(waitFor(60000, [&] { return !driver_.running(); }));
        return progress_.snapshot();
    }
    void install() {
        ASSERT_TRUE(run(UpdateMode::Normal).done);
        server_.clearRequests();
    }
    std::string outside(const std::string& rel) const { return outside_.file(rel); }
    void clearOutside() {
        for (const auto& entry : fs::directory_iterator(outside_.path()))
            fs::remove_all(entry.path());
    }

    TempDir outside_;
    FakeUpdateServer fake_{server_};
    core::LauncherConfig config_ = testLauncherConfig(server_.url());
    core::UserSettings settings_;
    core::ProgressRecord progress_;
    std::atomic<int> finished_{0};
    core::UpdaterDriver driver_{config_, settings_, progress_, [this] { ++finished_; }};
};

// Case 1 within one process; the CLI and GUI tests race real processes.
TEST_F(ClientFolderTest, APassFindingTheFolderTakenLeavesItAlone) {
    core::ClientFolderLock other;
    ASSERT_TRUE(other.tryAcquire());
    LogTail log;
    for (UpdateMode mode : {UpdateMode::Normal, UpdateMode::Repair, UpdateMode::ClearData}) {
        const UpdateProgress p = run(mode);
        EXPECT_EQ(p.text,
                  "Another update of this client is running - try again when it has finished.");
        EXPECT_TRUE(p.failed);
        EXPECT_FALSE(p.done);
        EXPECT_TRUE(driver_.refused());
    }
    EXPECT_EQ(log.count("WARN] update refused: another update of this client is running"), 3u);
    EXPECT_EQ(finished_, 0);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(fs::exists(core::clientDir()));

    other.release();
    EXPECT_TRUE(run(UpdateMode::Normal).done);
    EXPECT_FALSE(driver_.refused());
}

// The lock files live in the launcher's own data folder: a link, folder or FIFO planted at their
// names is removed and a real lock file made in its place. The lock is never switched off by it:
// a second holder is still kept out, a writer of the log still keeps it from being rotated, and
// the log is still rotated once no one writes it. What a link pointed to is left alone.
TEST_F(ClientFolderTest, ALockFileInTheWayIsReplacedAndTheLockStillHolds) {
    struct Planted {
        const char* what;
        std::function<void(const std::string&)> plant;
    };
    const Planted kinds[] = {
        {"link", [&](const std::string& at) { fs::create_symlink(outside("victim"), at); }},
        {"folder", [&](const std::string& at) { writeFile(at + "/inside", "x"); }},
        {"fifo", [&](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
    };
    fs::create_directories(core::launcherDataDir());
    for (const Planted& kind : kinds) {
        SCOPED_TRACE(kind.what);
        clearOutside();
        writeFile(outside("victim"), "the player's file");
        const auto before = tree(outside_.path());

        fs::remove_all(core::clientLockPath());
        kind.plant(core::clientLockPath());
        core::ClientFolderLock first, second;
        EXPECT_EQ(first.acquire(), core::LockResult::taken);
        EXPECT_EQ(second.acquire(), core::LockResult::busy);
        EXPECT_TRUE(isRegular(core::clientLockPath()));
        first.release();

        core::detail::resetLog();  // this process is no writer of the log now
        writeFile(core::logPath(), std::string(core::kLogRotateLimit + 1, 'x'));
        fs::remove_all(core::logLockPath());
        kind.plant(core::logLockPath());
        core::logInfo("a writer of the log");
        EXPECT_TRUE(isRegular(core::logLockPath()));
        core::rotateLog();
        EXPECT_FALSE(fs::exists(core::logPath() + ".1")) << "not under a writer";

        core::detail::resetLog();
        fs::remove_all(core::logLockPath());
        kind.plant(core::logLockPath());
        core::rotateLog();
        EXPECT_TRUE(fs::exists(core::logPath() + ".1")) << "rotated once no one writes it";
        EXPECT_TRUE(isRegular(core::logLockPath()));
        fs::remove(core::logPath() + ".1");
        EXPECT_EQ(tree(outside_.path()), before);
    }
}

// A lock that cannot be had at all (the launcher's data folder is a file here) is not taken for
// a free one: the pass is refused and says why; nothing is requested or written.
TEST_F(ClientFolderTest, APassThatCannotLockTheClientFolderIsRefused) {
    fs::remove_all(core::launcherDataDir());
    writeFile(core::launcherDataDir(), "not a folder");
    for (UpdateMode mode : {UpdateMode::Normal, UpdateMode::ClearData}) {
        const UpdateProgress p = run(mode);
        EXPECT_TRUE(p.failed);
        EXPECT_EQ(p.text, "Update failed - the launcher cannot lock its data folder (" +
                              core::clientLockPath() + "). Check that the folder can be written.");
        EXPECT_FALSE(driver_.refused()) << "not busy: broken";
        EXPECT_EQ(driver_.lastOutcome(), core::PassOutcome::Failed);
    }
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(fs::exists(core::clientDir()));
    EXPECT_EQ(finished_, 0);
    fs::remove(core::launcherDataDir());
}

// Another program holds the client folder: the game's locale waits and is tried again every few
// seconds, not at every frame.
TEST_F(ClientFolderTest, AWaitingLocaleIsTriedAgainEveryFewSeconds) {
    core::AppController app;
    ASSERT_TRUE(app.boot(config_));
    writeFile(core::clientConfigPath(), "locale: en\n");
    auto other = std::make_unique<core::ClientFolderLock>();
    ASSERT_TRUE(other->tryAcquire());
    app.setLanguage("pl");
    EXPECT_EQ(core::currentLanguage(), "pl");
    app.tick(10.0);
    other.reset();
    app.tick(10.5);
    app.tick(12.5);
    EXPECT_EQ(readFile(core::clientConfigPath()), "locale: en\n") << "tried again too soon";
    app.tick(13.5);
    EXPECT_EQ(readFile(core::clientConfigPath()), "locale: pl\n");
}

// What killed downloads left in the launcher's own reserved folder goes once an asset sync or an
// installer download succeeds; a part as fresh as a live download's stays.
TEST_F(ClientFolderTest, LeftoversOfKilledDownloadsInTheLaunchersFolderGo) {
    const std::string staging = core::launcherFile(".staging");
    const std::string stale[] = {staging + "/parts/" + sha256Hex("a") + "-0123456789abcdef.part",
                                 staging + "/tmp/launcher.json-0123456789abcdef.tmp"};
    const std::string live = staging + "/parts/" + sha256Hex("b") + "-fedcba9876543210.part";
    const auto plant = [&] {
        for (const std::string& path : stale) {
            writeFile(path, "left by a killed run");
            fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
        }
        writeFile(live, "being written");
    };
    const auto check = [&] {
        for (const std::string& path : stale)
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
        EXPECT_EQ(readFile(live), "being written");
    };

    plant();
    fake_.setLauncherAssets({{"background.png", "picture"}});
    core::AssetSync sync;
    sync.startAssetSync(config_);
    ASSERT_TRUE(waitFor(30000, [&] { return !sync.running(); }));
    EXPECT_EQ(readFile(core::joinPath(core::assetsDir(), "background.png")), "picture");
    check();

    plant();
    fake_.setInstaller("9.0.0", "launcher.run", "installer");
    core::SelfUpdater updater;
    updater.startCheck(server_.url());
    ASSERT_TRUE(waitFor(30000, [&] { return !updater.running(); }));
    EXPECT_EQ(updater.state(), core::SelfUpdateState::Ready);
    check();
}

// Case 2: links planted in the launcher's reserved folders, where an update stages content,
// keeps its parts and the temporary file of the new data.zip, and at the launcher's art. Nothing
// is read or written through them: the staged copy a link offers is not taken, the update fetches
// what it needs and completes inside the launcher's folders; outside, nothing changes.
TEST_F(ClientFolderTest, AnUpdateNeverReadsWritesOrDeletesThroughAPlantedLink) {
    const std::string data = core::launcherDataDir();
    const std::string links[] = {clientFile(".staging/files"), clientFile(".staging/parts"),
                                 clientFile(".staging/tmp"),   clientFile(".staging"),
                                 data + "/.staging/parts",     core::assetsDir()};
    FileSet v2 = release();
    v2["libgame.so.1"] = "versioned library v2";
    v2["data/map/world.otbm"] = "world v2";
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        fake_.setClient(release());
        fake_.setLauncherAssets({{"background.png", "old picture"}});
        install();
        // What the link offers as already staged: the very bytes the update needs.
        clearOutside();
        writeFile(outside("data/map/world.otbm"), "world v2");
        writeFile(outside("files/data/map/world.otbm"), "world v2");
        fs::remove_all(link);  // the launcher's art is there after the install
        core::ensureParentDir(link);
        fs::create_symlink(
            fs::path(link).filename() == "files" ? outside("files") : outside_.path(), link);
        const auto before = tree(outside_.path());

        fake_.setClient(v2);
        fake_.setLauncherAssets({{"background.png", "new picture"}});
        const UpdateProgress p = run(UpdateMode::Normal);

        EXPECT_TRUE(p.done) << p.text;
        EXPECT_EQ(tree(outside_.path()), before);
        EXPECT_EQ(server_.requestCount(FakeUpdateServer::clientFilePath("data/map/world.otbm")), 1u)
            << "fetched, not taken through the link";
        EXPECT_EQ(readFile(clientFile("libgame.so.1")), "versioned library v2");
        EXPECT_TRUE(isRegular(clientFile("libgame.so.1")));
        EXPECT_EQ(core::hashDataZipEntries(core::dataZipPath()).at("data/map/world.otbm"),
                  sha256Hex("world v2"));
        EXPECT_EQ(readFile(core::joinPath(core::assetsDir(), "background.png")), "new picture");
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(clientFile(".staging"))));
    }
}

// A manifest folder that is a link leads outside the client folder: its files are not
// installed, the pass says which one, and it says so before anything is deleted: a repair
// finding the link leaves the client as it was.
TEST_F(ClientFolderTest, AFolderThatLeadsOutsideFailsThePassNamingThePath) {
    install();
    FileSet v2 = release();
    v2["lib/libextra.so"] = "extra library";
    fake_.setClient(v2);
    writeFile(outside("libextra.so"), "the player's file");
    fs::create_symlink(outside_.path(), clientFile("lib"));
    const auto client = tree(core::clientDir());
    const int finishedBefore = finished_;

    for (UpdateMode mode : {UpdateMode::Normal, UpdateMode::Repair}) {
        SCOPED_TRACE(core::updateModeName(mode));
        LogTail log;
        const UpdateProgress p = run(mode);
        EXPECT_EQ(p.text, "Update failed - lib/libextra.so leads outside the client folder.");
        EXPECT_TRUE(p.failed);
        EXPECT_EQ(log.count("WARN] update failed: lib/libextra.so leads outside the client folder"),
                  1u);
        EXPECT_EQ(readFile(outside("libextra.so")), "the player's file");
        EXPECT_EQ(tree(core::clientDir()), client) << "nothing deleted, nothing written";
        for (const ServedRequest& r : server_.requests())
            EXPECT_NE(r.path.rfind("/client/files/", 0), 0u) << r.path;
    }
    EXPECT_EQ(finished_, finishedBefore);
}

// Small files the launcher replaces whole: a link at the file itself, or at the reserved folder
// where the game's settings get their temporary file, is never written through.
TEST_F(ClientFolderTest, SmallFilesAreNeverWrittenThroughALink) {
    struct Case {
        std::string link;  // planted, pointing at the outside folder's "victim"
        std::string target;
        std::function<void()> write;
    };
    fake_.setNews(R"({"en": [{"title": "Hello"}]})");
    core::NewsService news;
    const Case cases[] = {
        {clientFile(".staging/tmp"), core::clientConfigPath(),
         [] { EXPECT_TRUE(core::writeClientLocale("pl")); }},
        {core::clientConfigPath(), core::clientConfigPath(),
         [] { EXPECT_TRUE(core::writeClientLocale("es")); }},
        {core::settingsPath(), core::settingsPath(), [&] { settings_.setAutoPlay(true); }},
        {core::newsCachePath(), core::newsCachePath(),
         [&] {
             news.startNewsFetch(server_.url());
             EXPECT_TRUE(waitFor(30000, [&] { return !news.running(); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        clearOutside();
        writeFile(outside("victim"), "locale: en\n");
        fs::create_directories(outside("folder"));
        fs::remove(c.target);
        core::ensureParentDir(c.link);
        const bool folder = c.link != c.target;
        fs::create_symlink(folder ? outside("folder") : outside("victim"), c.link);
        const auto before = tree(outside_.path());
        c.write();
        EXPECT_EQ(tree(outside_.path()), before);
        EXPECT_TRUE(isRegular(c.target));
        EXPECT_FALSE(readFile(c.target).empty());
        fs::remove(c.link);
    }
}

// Clearing user data removes a linked folder or file as a link; what it points to stays.
TEST_F(ClientFolderTest, ClearingDataRemovesLinksNotWhatTheyPointTo) {
    install();
    writeFile(outside("keys/hotkeys.otml"), "the player's other keys");
    writeFile(outside("notes.log"), "the player's notes");
    fs::create_symlink(outside("keys"), clientFile("settings"));
    fs::create_symlink(outside("notes.log"), clientFile("client.log"));
    writeFile(clientFile("captures/a.png"), "capture");
    const auto before = tree(outside_.path());

    EXPECT_TRUE(run(UpdateMode::ClearData).done);
    EXPECT_EQ(tree(outside_.path()), before);
    for (const char* rel : {"settings", "client.log", "captures"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(clientFile(rel)))) << rel;
    EXPECT_TRUE(fs::exists(core::dataZipPath()));
}

// The installer's folder as a link: checking for a launcher update never empties what it
// points to, and the installer lands in a real folder of the launcher's.
TEST_F(ClientFolderTest, ALinkedInstallerFolderIsNeverEmptied) {
    fake_.setInstaller("9.0.0", "launcher.run", "installer");
    writeFile(outside("precious.txt"), "the player's file");
    fs::create_directories(core::launcherDataDir());
    fs::create_symlink(outside_.path(), core::updateDir());
    const auto before = tree(outside_.path());

    core::SelfUpdater updater;
    updater.startCheck(server_.url());
    ASSERT_TRUE(waitFor(30000, [&] { return !updater.running(); }));
    EXPECT_EQ(updater.state(), core::SelfUpdateState::Ready);
    EXPECT_EQ(tree(outside_.path()), before);
    EXPECT_FALSE(fs::is_symlink(core::updateDir()));
    EXPECT_EQ(readFile(core::joinPath(core::updateDir(), "launcher.run")), "installer");
}

// Case 3: a FIFO in the client folder, a link to one outside and a FIFO in data.zip's place.
// Opening any of them for hashing would wait for a writer for ever; they count as changed and
// the update replaces each node itself.
TEST_F(ClientFolderTest, AFifoOrALinkAtAClientFileIsChangedNotOpened) {
    install();
    const std::vector<std::string> fifos = {clientFile("libgame.so"), outside("fifo"),
                                            core::dataZipPath()};
    for (const std::string& fifo : fifos) {
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
    }
    fs::remove(clientFile("libgame.so.1"));
    fs::create_symlink(outside("fifo"), clientFile("libgame.so.1"));
    // Whatever waits on a FIFO gets its end of file, so that a failure ends the test.
    auto unblock = [&] {
        for (const std::string& fifo : fifos) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
    };

    core::ClientUpdateCheck check;
    check.startCheck(config_, settings_);
    const bool checked = waitFor(20000, [&] { return !check.isRunning(); });
    if (!checked) unblock();
    EXPECT_TRUE(checked) << "the check blocked on a FIFO";
    ASSERT_TRUE(waitFor(20000, [&] { return !check.isRunning(); }));
    EXPECT_EQ(check.state(), core::Available);

    driver_.start(UpdateMode::Normal);
    const bool updated = waitFor(30000, [&] { return !driver_.running(); });
    if (!updated) unblock();
    EXPECT_TRUE(updated) << "the update blocked on a FIFO";
    ASSERT_TRUE(waitFor(30000, [&] { return !driver_.running(); }));
    EXPECT_TRUE(progress_.snapshot().done) << progress_.snapshot().text;
    for (const char* rel : {"libgame.so", "libgame.so.1", "data.zip"})
        EXPECT_TRUE(isRegular(clientFile(rel))) << rel;
    EXPECT_EQ(readFile(clientFile("libgame.so.1")), "versioned library v1");
    EXPECT_TRUE(fs::is_fifo(outside("fifo")));
    EXPECT_EQ(core::hashDataZipEntries(core::dataZipPath()).size(), 2u);
}

// Case 4: a manifest that lists P and P.part, P.tmp, and one file under three spellings.
TEST_F(ClientFolderTest, NamesThatLookLikeTemporaryFilesOrRespellOthersStayApart) {
    FileSet v1 = release();
    v1["libgame.so.1.part"] = "a file of the game that ends in .part";
    v1["libgame.so.1.tmp"] = "and one that ends in .tmp";
    v1["data/items.otb.part"] = "an entry that ends in .part";
    fake_.setClient(v1);
    install();

    FileSet v2 = v1;
    v2["libgame.so.1"] = "versioned library v2";
    v2["data/items.otb"] = "items v2";
    v2["lib/libz.so"] = "z library";
    fake_.setClient(v2);
    std::string manifest = FakeUpdateServer::manifestJson(v2);
    manifest.pop_back();
    for (const char* respelled : {"lib/./libz.so", "lib//libz.so"})
        manifest += ",\"" + std::string(respelled) + "\": {\"hash\": \"" + sha256Hex(respelled) +
                    "\", \"size\": 13}";
    fake_.setClientManifestBody(manifest + "}");
    const UpdateProgress p = run(UpdateMode::Normal);

    EXPECT_TRUE(p.done) << p.text;
    core::EntryDigests expected;
    for (const auto& [path, bytes] : v2) {
        if (path.rfind("data/", 0) == 0) {
            expected[path] = sha256Hex(bytes);
        } else {
            EXPECT_EQ(readFile(clientFile(path)), bytes) << path;
        }
    }
    EXPECT_EQ(core::hashDataZipEntries(core::dataZipPath()), expected);
    EXPECT_EQ(server_.requestCount(FakeUpdateServer::clientFilePath("lib/libz.so")), 1u);

    core::ClientUpdateCheck check;
    check.startCheck(config_, settings_);
    ASSERT_TRUE(waitFor(30000, [&] { return !check.isRunning(); }));
    EXPECT_EQ(check.state(), core::UpToDate);
}

// Case 5: data.zip holds an entry twice, the stale copy first. Another entry changes, so the
// archive is rebuilt: it must end with each name once, holding the bytes the plan counted on.
TEST_F(ClientFolderTest, AnArchiveHoldingANameTwiceIsRebuiltWithEachNameOnce) {
    install();
    writeZip(core::dataZipPath(), {{"data/items.otX", "items v0"},
                                   {"data/items.otb", "items v1"},
                                   {"data/map/world.otbm", "world v1"}});
    renameInArchive(core::dataZipPath(), "data/items.otX", "data/items.otb");
    FileSet v2 = release();
    v2["data/map/world.otbm"] = "world v2";
    fake_.setClient(v2);

    EXPECT_TRUE(run(UpdateMode::Normal).done);
    std::vector<std::string> names;
    int error = 0;
    zip_t* archive = zip_open(core::dataZipPath().c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.push_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    zip_discard(archive);
    EXPECT_EQ(names, (std::vector<std::string>{"data/items.otb", "data/map/world.otbm"}));
    EXPECT_EQ(core::hashDataZipEntries(core::dataZipPath()).at("data/items.otb"),
              sha256Hex("items v1"));

    core::ClientUpdateCheck check;
    check.startCheck(config_, settings_);
    ASSERT_TRUE(waitFor(30000, [&] { return !check.isRunning(); }));
    EXPECT_EQ(check.state(), core::UpToDate);
}

// Case 6: files the launcher reads whole, each just over its limit and otherwise valid: they
// count as damaged, exactly as unreadable ones do.
TEST_F(ClientFolderTest, LocalFilesOverTheirLimitCountAsDamaged) {
    const std::string settings = R"({"autoPlay": true, "language": "pl"})";
    writeFile(core::settingsPath(), settings + std::string(1048577 - settings.size(), ' '));
    const std::string news = R"({"en": [{"title": "Cached"}]})";
    writeFile(core::newsCachePath(), news + std::string(8388609 - news.size(), ' '));
    const std::string config = "locale: pt\n";
    const std::string bigConfig = config + std::string(1048577 - config.size(), '#');
    writeFile(core::clientConfigPath(), bigConfig);
    LogTail log;

    core::UserSettings loaded;
    loaded.load();
    EXPECT_FALSE(loaded.autoPlay());
    EXPECT_FALSE(loaded.hasLanguage());
    core::NewsService news2;
    news2.loadNewsCache();
    EXPECT_TRUE(news2.snapshot()->itemsFor("en").empty());
    EXPECT_EQ(core::readClientLocale(), "");
    EXPECT_TRUE(core::writeClientLocale("es"));
    EXPECT_EQ(fs::file_size(core::clientConfigPath()), bigConfig.size()) << "left alone";
    EXPECT_EQ(log.count("file too large, ignored: "), 4u);
}

}  // namespace
