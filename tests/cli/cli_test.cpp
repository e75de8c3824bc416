// brevane-cli as a player or a script runs it: a copy of the program with its configuration
// beside it, its own APPDATA and the test server as the update server.
#include <signal.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "core/client_lock.h"
#include "core/data_zip_digests.h"
#include "core/format_bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/cli_text.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/free_port.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

struct CliRun {
    int code = -1;
    std::vector<std::string> out;
    std::string err;

    bool printed(const std::string& line) const {
        return std::find(out.begin(), out.end(), line) != out.end();
    }
};

std::vector<std::string> partFiles(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".part") out.push_back(it->path().string());
    }
    return out;
}

class CliTest : public HttpsServerTest {
  protected:
    CliTest() {
        fs::copy_file(BREVANE_CLI, cli_);
        writeFile(bin_.file("launcher-config.json"), testLauncherConfigJson(server_.url()));
        writeFile(core::settingsPath(), R"({"language": "en"})");
        fake_.setClient(client_);
    }

    void start(ChildProcess& process, const std::vector<std::string>& args) {
        std::vector<std::string> argv{cli_};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(process.start(argv, errPath_));
    }
    CliRun finish(ChildProcess& process) {
        CliRun run;
        while (auto line = process.readLine(60000))
            run.out.push_back(*line);
        run.code = process.wait(60000).value_or(-1000);
        run.err = readFile(errPath_);
        core::removeFile(errPath_);
        return run;
    }
    CliRun cli(const std::vector<std::string>& args) {
        ChildProcess process;
        start(process, args);
        return finish(process);
    }
    // A library that the server sends slowly, chunk bytes every 50 ms: an update in flight.
    void addSlowLibrary(std::size_t chunk) {
        client_["libslow.so"] = std::string(65536, 's');
        fake_.setClient(client_);
        Fault slow;
        slow.trickleDelayMs = 50;
        slow.trickleChunk = chunk;
        server_.setFault(FakeUpdateServer::clientFilePath("libslow.so"), slow);
    }

    TempDir bin_;
    const std::string cli_ = bin_.file("brevane-cli");
    const std::string errPath_ = bin_.file("stderr.txt");
    FakeUpdateServer fake_{server_};
    FileSet client_ = {{"ZARQBrevane_X11", reportingGame()},
                       {"libgame.so", "library"},
                       {"data/items.otb", "items"},
                       {"data/map/world.otbm", "world"}};
};

TEST_F(CliTest, CheckUpdateCheck) {
    CliRun before = cli({"check"});
    EXPECT_EQ(before.code, 10);
    EXPECT_TRUE(before.printed("Update available"));

    CliRun update = cli({"update"});
    EXPECT_EQ(update.code, 0) << update.err;
    ASSERT_FALSE(update.out.empty());
    EXPECT_EQ(update.out.back(), "Client is up to date");
    EXPECT_EQ(readFile(core::joinPath(core::clientDir(), "libgame.so")), "library");
    EXPECT_TRUE(fs::exists(core::dataZipPath()));

    CliRun after = cli({"check"});
    EXPECT_EQ(after.code, 0);
    EXPECT_TRUE(after.printed("Client is up to date"));

    std::string log = readFile(core::logPath());
    EXPECT_NE(log.find("[INFO] update finished"), std::string::npos);
    EXPECT_NE(log.find("[INFO] config loaded, updaterUrl=" + server_.url()), std::string::npos);
}

// A check that never got the server's manifest once said "Client is up to date" and exited
// with 0 whenever the game was installed.
TEST_F(CliTest, CheckThatCannotGetTheManifestFails) {
    ASSERT_EQ(cli({"update"}).code, 0);
    TestPki strangerPki;  // a certificate that nothing here trusts
    TestServer stranger(strangerPki);
    FakeUpdateServer strangerFake(stranger);
    strangerFake.setClient(client_);
    struct Case {
        const char* name;
        std::string url;
        bool manifestFails;
    };
    for (const Case& c : {Case{"connection refused",
                               "https://127.0.0.1:" + std::to_string(freeLoopbackPort()), false},
                          Case{"untrusted certificate", stranger.url(), false},
                          Case{"HTTP 500 on the manifest", server_.url(), true}}) {
        SCOPED_TRACE(c.name);
        writeFile(bin_.file("launcher-config.json"), testLauncherConfigJson(c.url));
        if (c.manifestFails) fake_.failClientManifestFrom(fake_.clientManifestRequests() + 1);
        CliRun check = cli({"check"});
        EXPECT_EQ(check.code, 1) << check.err;
        EXPECT_FALSE(check.printed("Client is up to date"));
        EXPECT_TRUE(
            check.printed("The check failed: the update server or its client manifest "
                          "could not be reached; see launcher.log."));
    }
    // The same installation against a server that answers is up to date.
    fake_.failClientManifestFrom(0);
    CliRun check = cli({"check"});
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_TRUE(check.printed("Client is up to date"));
}

TEST_F(CliTest, PlayInstallsAndStartsTheGameInTheClientFolder) {
    CliRun play = cli({"play"});
    EXPECT_EQ(play.code, 0) << play.err;
    EXPECT_TRUE(
        play.printed("Game started: " + core::joinPath(core::clientDir(), "ZARQBrevane_X11")));
    ASSERT_TRUE(waitFor(10000, [] { return fs::exists(launchReportPath()); }));
    EXPECT_EQ(launchReport(),
              (std::vector<std::string>{fs::canonical(core::clientDir()).string(), "--launcher"}));
    std::string log = readFile(core::logPath());
    EXPECT_NE(log.find("[INFO] play: launching game"), std::string::npos);
}

// play with an update pending fetched the client manifest twice: for its check, then again for
// the update that the check asked for.
TEST_F(CliTest, EachPassFetchesTheClientManifestOnce) {
    struct Case {
        const char* command;
        const char* items;  // the server's next version of data/items.otb
    };
    for (const Case& c : {Case{"play", "items v1"}, Case{"update", "items v2"},
                          Case{"play", "items v3"}, Case{"check", "items v4"}}) {
        SCOPED_TRACE(std::string(c.command) + " for " + c.items);
        client_["data/items.otb"] = c.items;
        fake_.setClient(client_);
        const int before = fake_.clientManifestRequests();
        CliRun run = cli({c.command});
        EXPECT_EQ(run.code, std::string(c.command) == "check" ? 10 : 0) << run.err;
        EXPECT_EQ(fake_.clientManifestRequests(), before + 1);
        if (std::string(c.command) != "check") {
            EXPECT_EQ(core::hashDataZipEntries(core::dataZipPath()).at("data/items.otb"),
                      sha256Hex(c.items));
        }
    }
}

// Every run of the program inflated and hashed the whole of data.zip again.
TEST_F(CliTest, LaterRunsOverAnUnchangedDataZipTakeItsDigestsFromTheRecord) {
    ASSERT_EQ(cli({"update"}).code, 0);
    {
        // The archive the update built is known without reading it back.
        LogTail log;
        EXPECT_EQ(cli({"check"}).code, 0);
        EXPECT_EQ(log.count("hashDataZipEntries: hashed"), 0u);
        EXPECT_EQ(log.count("INFO] data.zip digests: 2 entries from the record of the unchanged "
                            "archive"),
                  1u);
    }
    const std::string zip = core::dataZipPath();
    const auto publishedWith = [&](const std::string& items) {
        writeZip(zip, {{"data/items.otb", items}, {"data/map/world.otbm", "world"}});
    };
    publishedWith("items");
    LogTail log;
    EXPECT_EQ(cli({"check"}).code, 0);
    EXPECT_EQ(log.count("INFO] hashDataZipEntries: hashed 2 entries"), 1u);
    EXPECT_EQ(cli({"check"}).code, 0);
    EXPECT_EQ(cli({"play"}).code, 0);
    EXPECT_EQ(log.count("hashDataZipEntries: hashed"), 1u);
    EXPECT_EQ(log.count("INFO] data.zip digests: 2 entries from the record of the unchanged "
                        "archive"),
              2u);

    // Other content of the same size under the old last-write time: found, and put right.
    const auto size = fs::file_size(zip);
    const fs::file_time_type time = fs::last_write_time(zip);
    publishedWith("itemz");
    fs::last_write_time(zip, time);
    ASSERT_EQ(fs::file_size(zip), size);
    EXPECT_EQ(cli({"check"}).code, 10);
    EXPECT_EQ(cli({"update"}).code, 0);
    EXPECT_EQ(cli({"check"}).code, 0);
    EXPECT_EQ(core::hashDataZipEntries(zip).at("data/items.otb"), sha256Hex("items"));
}

TEST_F(CliTest, FailedUpdateSaysWhyAndExitsWithOne) {
    fake_.removeClientManifest();
    CliRun update = cli({"update"});
    EXPECT_EQ(update.code, 1);
    EXPECT_TRUE(update.printed("Update failed - server unavailable. Try again."));
}

TEST_F(CliTest, InterruptDuringAnUpdateKeepsVerifiedFiles) {
    addSlowLibrary(1024);

    ChildProcess process;
    start(process, {"update"});
    const std::string staged = core::joinPath(core::stagingDir(), "data/items.otb");
    ASSERT_TRUE(waitFor(30000, [&] {
        return fs::exists(staged) &&
               fs::exists(core::joinPath(core::stagingDir(), "data/map/world.otbm")) &&
               server_.requestCount(FakeUpdateServer::clientFilePath("libslow.so")) > 0;
    }));
    kill(process.pid(), SIGINT);
    CliRun run = finish(process);
    EXPECT_EQ(run.code, 130) << run.err;
    EXPECT_EQ(readFile(staged), "items");
    EXPECT_FALSE(fs::exists(core::joinPath(core::clientDir(), "libslow.so")));
    EXPECT_TRUE(partFiles(core::clientDir()).empty());
    EXPECT_FALSE(fs::exists(core::dataZipPath()));

    // The next run fetches only what was not finished.
    server_.clearFault(FakeUpdateServer::clientFilePath("libslow.so"));
    server_.clearRequests();
    EXPECT_EQ(cli({"update"}).code, 0);
    EXPECT_EQ(server_.requestCount(FakeUpdateServer::clientFilePath("data/items.otb")), 0u);
    EXPECT_EQ(server_.requestCount(FakeUpdateServer::clientFilePath("libslow.so")), 1u);
    EXPECT_EQ(readFile(core::joinPath(core::clientDir(), "libslow.so")), client_["libslow.so"]);
}

// Output to a pipe or a log: the stage before the downloads is named, and while a large file
// arrives slowly the program keeps printing how far it is in bytes, not only when the status
// changes.
TEST_F(CliTest, UpdateIntoAPipeNamesItsStagesAndPrintsBytesWhileALargeFileArrives) {
    client_["libslow.so"] = std::string(1 << 20, 's');
    fake_.setClient(client_);
    Fault slow;
    slow.trickleDelayMs = 50;
    slow.trickleChunk = 1024;
    server_.setFault(FakeUpdateServer::clientFilePath("libslow.so"), slow);
    std::int64_t planned = 0;
    for (const auto& file : client_)
        planned += static_cast<std::int64_t>(file.second.size());
    const std::string ofTotal = " of " + core::formatBytes(static_cast<double>(planned)) + "  ";
    fake_.holdClientManifestFrom(1);

    ChildProcess process;
    start(process, {"update"});
    CliRun run;
    const auto next = [&]() -> std::optional<std::string> {
        auto line = process.readLine(60000);
        if (line) run.out.push_back(*line);
        return line;
    };
    const std::optional<std::string> first = next();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "  0%  Getting the list of client files...");
    // Still the stage while the manifest is held: the next line comes only after it.
    ASSERT_TRUE(waitFor(30000, [&] { return fake_.clientManifestRequests() > 0; }));
    fake_.releaseClientManifest();

    // A line that repeats the status of the line before it comes only because time passed.
    const auto statusOf = [](const std::string& line) -> std::string {
        if (line.size() <= 6) return "";
        return line.substr(6, line.find("  ", 6) - 6);
    };
    std::vector<std::string> periodic;
    std::string previous;
    while (periodic.size() < 2) {
        const std::optional<std::string> line = next();
        ASSERT_TRUE(line) << "no periodic line while the file arrives";
        if (!statusOf(*line).empty() && statusOf(*line) == statusOf(previous))
            periodic.push_back(*line);
        previous = *line;
    }
    kill(process.pid(), SIGINT);
    const CliRun rest = finish(process);
    EXPECT_EQ(rest.code, 130) << rest.err;

    for (const std::string& line : periodic) {
        SCOPED_TRACE(line);
        EXPECT_EQ(statusOf(line).rfind("Downloading ", 0), 0u);
        EXPECT_NE(line.find(ofTotal), std::string::npos);
        EXPECT_NE(line.find(" KB/s"), std::string::npos);
    }
    EXPECT_NE(periodic[0], periodic[1]) << "bytes went on arriving between the lines";
    EXPECT_NE(periodic[1].find(" left"), std::string::npos) << "a steady trickle gives a time left";
}

// Two updates on one APPDATA, as a cron job beside a
// launcher would start them. One works, the other leaves the folder alone and says so; neither
// reports success for work it did not do, and data.zip ends whole and as published.
TEST_F(CliTest, TwoUpdatesOnOneClientFolderNeverRunAtOnce) {
    auto expectPublishedZip = [&] {
        core::EntryDigests expected;
        for (const auto& [path, bytes] : client_) {
            if (path.rfind("data/", 0) == 0) expected[path] = sha256Hex(bytes);
        }
        int error = 0;
        zip_t* archive = zip_open(core::dataZipPath().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        EXPECT_NE(archive, nullptr) << "data.zip is not a whole archive";
        if (archive) zip_discard(archive);
        EXPECT_EQ(core::hashDataZipEntries(core::dataZipPath()), expected);
    };

    // The first holds the folder while a file is held back, for as long as the second ones take
    // however slow the machine is.
    client_["libslow.so"] = std::string(65536, 's');
    fake_.setClient(client_);
    Fault held;
    held.holdUntil = std::make_shared<std::atomic<bool>>(false);
    server_.setFault(FakeUpdateServer::clientFilePath("libslow.so"), held);
    ChildProcess first;
    start(first, {"update"});
    ASSERT_TRUE(waitFor(30000, [&] {
        return server_.requestCount(FakeUpdateServer::clientFilePath("libslow.so")) > 0;
    }));
    for (const char* command : {"update", "repair", "clear-data", "play"}) {
        CliRun second = cli({command});
        EXPECT_EQ(second.code, 75) << command << ": " << second.err;
        EXPECT_EQ(second.out, std::vector<std::string>{kCliBusyLine}) << command;
    }
    *held.holdUntil = true;
    CliRun done = finish(first);
    EXPECT_EQ(done.code, 0) << done.err;
    EXPECT_TRUE(done.printed("Client is up to date"));
    expectPublishedZip();
    server_.clearFault(FakeUpdateServer::clientFilePath("libslow.so"));

    // Started at the same moment, over and over, each time against a new version.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        client_["data/items.otb"] = "items of round " + std::to_string(round);
        client_["data/round" + std::to_string(round) + ".dat"] = std::string(200000, 'r');
        fake_.setClient(client_);
        ChildProcess a, b;
        start(a, {"update"});
        start(b, {"update"});
        const CliRun runs[] = {finish(a), finish(b)};
        int worked = 0;
        for (const CliRun& run : runs) {
            if (run.code == 0) {
                ++worked;
                EXPECT_TRUE(run.printed("Client is up to date"));
            } else {
                EXPECT_EQ(run.code, 75) << run.err;
                EXPECT_EQ(run.out, std::vector<std::string>{kCliBusyLine});
            }
        }
        EXPECT_GE(worked, 1);
        expectPublishedZip();
    }
}

// Another program (here the test itself) holds the client folder, as a launcher updating it
// would: play starts no game meanwhile and says so as a refused update does.
TEST_F(CliTest, PlayStartsNoGameWhileAnotherProgramHoldsTheClientFolder) {
    ASSERT_EQ(cli({"update"}).code, 0);
    auto other = std::make_unique<core::ClientFolderLock>();
    ASSERT_TRUE(other->tryAcquire());
    CliRun play = cli({"play"});
    EXPECT_EQ(play.code, 75) << play.err;
    EXPECT_EQ(play.out, std::vector<std::string>{kCliBusyLine});
    EXPECT_EQ(readFile(core::logPath()).find("play: launching game"), std::string::npos);

    other.reset();
    play = cli({"play"});
    EXPECT_EQ(play.code, 0) << play.err;
    EXPECT_TRUE(
        play.printed("Game started: " + core::joinPath(core::clientDir(), "ZARQBrevane_X11")));
}

// The launcher rotates the log at its start; brevane-cli never does, so it cannot rotate the
// log under a running launcher.
TEST_F(CliTest, NeverRotatesTheLog) {
    const std::string big(5242881, 'x');
    writeFile(core::logPath(), big);
    EXPECT_EQ(cli({"check"}).code, 10);
    EXPECT_FALSE(fs::exists(core::logPath() + ".1"));
    EXPECT_EQ(readFile(core::logPath()).compare(0, big.size(), big), 0);
}

// A content entry that takes a while to merge, and a way to see the merge begin: its new
// data.zip appears in the reserved folder the moment the merge starts.
class CliMergeTest : public CliTest {
  protected:
    CliMergeTest() {
        std::string big(96 << 20, '\0');
        std::uint32_t x = 12345;
        for (char& c : big) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        client_["data/big.bin"] = big;
        fake_.setClient(client_);
    }

    // Reads what the process prints until the merge has begun.
    bool untilTheMergeBegins(ChildProcess& process, CliRun& run) {
        const std::string tmp = core::joinPath(core::clientDir(), ".staging/tmp");
        return waitFor(120000, [&] {
            while (auto line = process.readLine(1))
                run.out.push_back(*line);
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(tmp, ec)) {
                if (entry.path().filename().string().rfind("data.zip-", 0) == 0) return true;
            }
            return false;
        });
    }

    // The Ctrl-C reached the pass while it was merging: the driver said so before the merge
    // ended.
    void expectInterruptedWhileMerging(const LogTail& log) {
        const std::vector<std::string> lines = log.lines();
        const auto at = [&](const std::string& text) {
            return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(text) != std::string::npos;
            });
        };
        const auto refused =
            at("INFO] update not cancelled: it is past the point where it can stop");
        const auto merged = at("INFO] zip_merge: wrote");
        ASSERT_NE(refused, lines.end());
        ASSERT_NE(merged, lines.end());
        EXPECT_LT(refused, merged);
    }
};

// A Ctrl-C while data.zip was being merged once printed "Cancelled" and exited with 130 although
// the update went on to finish.
TEST_F(CliMergeTest, InterruptDuringTheMergeReportsTheFinishedUpdate) {
    LogTail log;
    ChildProcess process;
    start(process, {"update"});
    CliRun run;
    ASSERT_TRUE(untilTheMergeBegins(process, run));
    kill(process.pid(), SIGINT);
    const CliRun rest = finish(process);
    EXPECT_EQ(rest.code, 0) << rest.err;
    ASSERT_FALSE(rest.out.empty());
    EXPECT_EQ(rest.out.back(), "Client is up to date");
    expectInterruptedWhileMerging(log);
    EXPECT_EQ(core::hashDataZipEntries(core::dataZipPath()).at("data/big.bin"),
              sha256Hex(client_["data/big.bin"]));
}

// play, and Ctrl-C once the update can no longer stop: the update ends, the game is not started,
// and the program says so and exits with 130.
TEST_F(CliMergeTest, PlayInterruptedAfterTheUpdateCouldNoLongerStopDoesNotStartTheGame) {
    LogTail log;
    ChildProcess process;
    start(process, {"play"});
    CliRun run;
    ASSERT_TRUE(untilTheMergeBegins(process, run));
    kill(process.pid(), SIGINT);
    const CliRun rest = finish(process);
    EXPECT_EQ(rest.code, 130) << rest.err;
    ASSERT_FALSE(rest.out.empty());
    EXPECT_EQ(rest.out.back(), "The game was not started: cancelled with Ctrl-C.");
    expectInterruptedWhileMerging(log);
    EXPECT_EQ(log.count("INFO] play after update dropped: cancelled by the player"), 1u);
    EXPECT_EQ(log.count("play: launching game"), 0u);
    EXPECT_EQ(core::hashDataZipEntries(core::dataZipPath()).at("data/big.bin"),
              sha256Hex(client_["data/big.bin"]));
    EXPECT_EQ(cli({"check"}).code, 0) << "the update itself is done";
}

TEST_F(CliTest, HelpAndUsageErrors) {
    CliRun help = cli({"--help"});
    EXPECT_EQ(help.code, 0);
    ASSERT_FALSE(help.out.empty());
    EXPECT_EQ(help.out[0], "Usage: brevane-cli <command> [options]");
    EXPECT_TRUE(std::any_of(help.out.begin(), help.out.end(), [](const std::string& line) {
        return line.rfind("  75   another update of this client is running", 0) == 0;
    }));

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    for (const Case& c :
         {Case{{}, "no command given"}, Case{{"frobnicate"}, "unknown command: frobnicate"},
          Case{{"check", "now"}, "this command takes no arguments"},
          Case{{"news", "en", "pl"}, "news takes at most one language"},
          Case{{"launcher-update", "--now"}, "launcher-update takes only --install"}}) {
        CliRun run = cli(c.args);
        EXPECT_EQ(run.code, 2) << c.message;
        EXPECT_NE(run.err.find(std::string("brevane-cli: ") + c.message), std::string::npos)
            << run.err;
        EXPECT_TRUE(run.out.empty()) << c.message;
    }
    // Nothing was asked of the server.
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CliTest, NewsInTheAskedLanguage) {
    fake_.setNews(R"({"en": [{"type": "Patch", "title": "Hello", "body": "World"}],
                      "pl": [{"title": "Czesc"}]})");
    CliRun en = cli({"news", "en"});
    EXPECT_EQ(en.code, 0) << en.err;
    EXPECT_TRUE(en.printed("[Patch] Hello"));
    EXPECT_TRUE(en.printed("World"));
    CliRun pl = cli({"news", "pl"});
    EXPECT_TRUE(pl.printed("Czesc"));
}

// News titles and bodies once reached the terminal raw: escape sequences from the server could
// clear or retitle the player's terminal.
TEST_F(CliTest, NewsNeverWritesControlCharactersToTheTerminal) {
    fake_.setNews(
        R"({"en": [{"type": "\u001b[31mPatch", "title": "\u001b]0;owned\u0007Hello\u009b2J",
                     "body": "first\nsecond\r\u001b[2Jthird"}]})");
    CliRun en = cli({"news", "en"});
    EXPECT_EQ(en.code, 0) << en.err;
    for (const std::string& line : en.out) {
        for (const char c : line) {
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t') << line;
        }
        EXPECT_EQ(line.find("\xC2\x9B"), std::string::npos) << line;
    }
    EXPECT_TRUE(en.printed("[\\x1b[31mPatch] \\x1b]0;owned\\x07Hello\\xc2\\x9b2J"));
    EXPECT_TRUE(en.printed("first"));
    EXPECT_TRUE(en.printed("second\\x0d\\x1b[2Jthird"));
}

// An installer that failed its check once gave "No launcher update available" and exit code 0.
TEST_F(CliTest, LauncherUpdateThatCannotBeVerifiedFails) {
    fake_.setInstaller("1.2.0", "launcher.run", "installer");
    Fault wrong;
    wrong.wrongTimes = 100;
    server_.setFault(FakeUpdateServer::launcherFilePath("launcher.run"), wrong);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"launcher-update", "--install"},
          std::vector<std::string>{"launcher-update"}}) {
        CliRun run = cli(args);
        EXPECT_EQ(run.code, 1) << args.size();
        EXPECT_TRUE(
            run.printed("The new launcher installer could not be downloaded and "
                        "verified; see launcher.log."));
    }
    fake_.setInstallerMetaBody("{\"version\": \"1.2.0\"}");
    CliRun incomplete = cli({"launcher-update"});
    EXPECT_EQ(incomplete.code, 1);
    EXPECT_TRUE(incomplete.printed(
        "The update server's launcher information is unavailable or invalid; see launcher.log."));
}

TEST_F(CliTest, LauncherUpdateReportsAReadyInstaller) {
    fake_.setInstaller("1.2.0", "launcher.run", "installer");
    CliRun ready = cli({"launcher-update"});
    EXPECT_EQ(ready.code, 10) << ready.err;
    EXPECT_TRUE(ready.printed("Launcher update ready"));
    EXPECT_EQ(readFile(core::joinPath(core::updateDir(), "launcher.run")), "installer");

    fake_.setInstaller("1.1.28", "launcher.run", "installer");
    CliRun same = cli({"launcher-update"});
    EXPECT_EQ(same.code, 0);
    EXPECT_FALSE(fs::exists(core::updateDir()));
}

TEST_F(CliTest, ClearDataKeepsTheGame) {
    ASSERT_EQ(cli({"update"}).code, 0);
    writeFile(core::joinPath(core::clientDir(), "settings/keys.otml"), "keys");
    CliRun clear = cli({"clear-data"});
    EXPECT_EQ(clear.code, 0) << clear.err;
    EXPECT_FALSE(fs::exists(core::joinPath(core::clientDir(), "settings")));
    EXPECT_TRUE(fs::exists(core::dataZipPath()));
}

}  // namespace
