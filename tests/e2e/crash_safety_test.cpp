// brevane-cli update killed with SIGKILL at random moments of a large update, over and over:
// the client stays one whole version (data.zip and the loose files together), verified files are
// not fetched again, and the last run ends on the new version. And killed while it moves the new
// version's files into place: the next start finishes the moves.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <set>

#include <zip.h>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "core/data_zip_digests.h"
#include "core/sha256.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/zip_writer.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Digests = std::map<std::string, std::string>;

constexpr int kKills = 20;

// About 30 MB of content in about 100 entries; the second version changes 40% of it.
ClientVersion oldVersion() {
    ClientVersion v;
    v.loose[kGameExe] = "#!/bin/sh\n";
    for (int i = 0; i < 4; ++i)
        v.loose["lib/libpart" + std::to_string(i) + ".so"] = noise(300000, 100 + i);
    for (int i = 0; i < 100; ++i) {
        const std::size_t size = 65536 + static_cast<std::size_t>((i * 7919) % 448) * 1024;
        v.entries["content/block " + std::to_string(i) + ".dat"] = noise(size, 1000 + i);
    }
    return v;
}

ClientVersion newVersion() {
    ClientVersion v = oldVersion();
    v.loose["lib/libpart1.so"] = noise(300000, 201);
    v.loose["lib/libpart3.so"] = noise(300000, 203);
    v.loose["lib/libextra.so.1"] = noise(600000, 204);
    for (int i = 0; i < 100; i += 5) {
        // Every fifth block and the one after it changed, three removed, two added.
        for (int k : {i, i + 1}) {
            auto& bytes = v.entries["content/block " + std::to_string(k) + ".dat"];
            bytes = noise(bytes.size(), 5000 + k);
        }
    }
    for (int k : {2, 33, 64})
        v.entries.erase("content/block " + std::to_string(k) + ".dat");
    v.entries["content/new a.dat"] = noise(400000, 7001);
    v.entries["content/new b.dat"] = noise(250000, 7002);
    return v;
}

std::string fileDigest(const std::string& path) {
    return core::fileExists(path) ? core::sha256File(path) : std::string();
}

bool archiveIsWhole(const std::string& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) return false;
    zip_discard(archive);
    return true;
}

// A file of the update: its manifest path and digest and size in the new version.
struct Download {
    std::string path;
    std::string digest;
    std::uint64_t size;
    bool loose;

    // Where it waits, verified, until the whole update has arrived.
    std::string target() const { return core::joinPath(core::stagingDir(), path); }
};

// Files in one of the client folder's reserved folders whose names start with prefix: path ->
// size. Parts of downloads are named after their digest, the merge's archive after data.zip.
std::map<std::string, std::uint64_t> reservedFiles(const std::string& folder,
                                                   const std::string& prefix) {
    std::map<std::string, std::uint64_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(core::clientDir() + "/.staging/" + folder, ec)) {
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            out[e.path().string()] = core::fileSizeOrZero(e.path().string());
    }
    return out;
}

std::optional<std::pair<std::uint64_t, fs::file_time_type>> stamp(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const auto time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return std::make_pair(static_cast<std::uint64_t>(size), time);
}

// How far one run has got with the downloads that were not done when it started: the bytes of
// their partial files plus the sizes of those already put in place.
class RunProgress {
  public:
    RunProgress(const std::vector<Download>& downloads, const std::set<std::string>& done) {
        for (const Download& d : downloads) {
            if (!done.count(d.digest)) open_.push_back({d, stamp(d.target())});
        }
    }
    std::uint64_t bytes() const {
        std::uint64_t total = 0;
        for (const auto& [d, before] : open_) {
            for (const auto& [part, size] : reservedFiles("parts", d.digest + "-"))
                total += size;
            const auto now = stamp(d.target());
            if (now && now != before) total += d.size;
        }
        return total;
    }

  private:
    std::vector<std::pair<Download, std::optional<std::pair<std::uint64_t, fs::file_time_type>>>>
        open_;
};

class CrashSafetyTest : public E2eTest {
  protected:
    // Downloads of the update that are complete and verified on disk right now.
    std::set<std::string> inPlace(const std::vector<Download>& downloads, const Digests& zipNow,
                                  const Digests& newZip) {
        std::set<std::string> done;
        for (const Download& d : downloads) {
            const bool placed =
                d.loose ? fileDigest(core::joinPath(core::clientDir(), d.path)) == d.digest
                        : zipNow == newZip;
            if (fileDigest(d.target()) == d.digest || placed) {
                done.insert(d.digest);
            }
        }
        return done;
    }
};

TEST_F(CrashSafetyTest, KilledUpdatesLeaveAWholeClientAndResumeWithoutRefetching) {
    const ClientVersion v1 = oldVersion();
    const ClientVersion v2 = newVersion();
    Digests oldZip, newZip;
    for (const auto& [name, bytes] : v1.entries)
        oldZip[name] = testsupport::sha256Hex(bytes);
    for (const auto& [name, bytes] : v2.entries)
        newZip[name] = testsupport::sha256Hex(bytes);
    std::vector<Download> downloads;
    std::uint64_t updateBytes = 0;
    for (const auto& [path, bytes] : v2.loose) {
        if (v1.loose.count(path) && v1.loose.at(path) == bytes) continue;
        downloads.push_back({path, testsupport::sha256Hex(bytes), bytes.size(), true});
        updateBytes += bytes.size();
    }
    for (const auto& [name, bytes] : v2.entries) {
        if (v1.entries.count(name) && v1.entries.at(name) == bytes) continue;
        downloads.push_back({name, testsupport::sha256Hex(bytes), bytes.size(), false});
        updateBytes += bytes.size();
    }

    // The old version, installed at full speed.
    publishClient(v1);
    startServer();
    ASSERT_EQ(cli().run({"update"}).code, 0);
    ASSERT_EQ(core::hashDataZipEntries(core::dataZipPath()), oldZip);
    const std::uint64_t oldZipSize = core::fileSizeOrZero(core::dataZipPath());

    // The new one, through a slow line: about six seconds of downloading on two connections.
    publishClient(v2);
    startServer({"1m"});

    unsigned seed = std::random_device{}();
    if (const char* fixed = std::getenv("BREVANE_CRASH_SEED"))
        seed = std::strtoul(fixed, nullptr, 10);
    std::mt19937 random(seed);
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("BREVANE_CRASH_SEED=" + std::to_string(seed));
    const int downloadKills = std::uniform_int_distribution<int>(11, 14)(random);

    int killsInDownloads = 0, killsInMerge = 0, missed = 0;
    std::size_t logSeen = 0;
    std::set<std::string> verified;  // digests complete and verified at an earlier kill
    for (int kill = 0; kill < kKills; ++kill) {
        std::uint64_t remaining = 0;
        for (const Download& d : downloads) {
            if (!verified.count(d.digest)) remaining += d.size;
        }
        const bool aimAtMerge = kill >= downloadKills || remaining < 2;
        // Downloads: after a random share of what is left for the kills still to come.
        const int downloadKillsLeft = std::max(downloadKills - kill, 1);
        const std::uint64_t stepBytes = remaining / static_cast<std::uint64_t>(downloadKillsLeft);
        const std::uint64_t afterBytes = std::uniform_int_distribution<std::uint64_t>(
            1, std::max<std::uint64_t>(1, std::min(2 * stepBytes, remaining * 9 / 10)))(random);
        // Merge: once the new archive has reached a random share of its size.
        const double mergeShare = std::uniform_real_distribution<double>(0.0, 0.9)(random);

        const RunProgress progress(downloads, verified);
        // A merge that was killed leaves its temporary archive; only a new one counts.
        const auto staleTmp = reservedFiles("tmp", "data.zip-");
        auto newTmpSize = [&]() -> std::optional<std::uint64_t> {
            for (const auto& [path, size] : reservedFiles("tmp", "data.zip-")) {
                if (!staleTmp.count(path)) return size;
            }
            return std::nullopt;
        };
        auto merging = [&] { return newTmpSize().has_value(); };
        testsupport::ChildProcess update;
        ASSERT_TRUE(cli().start(update, {"update"}));
        const bool triggered = testsupport::waitFor(60000, [&] {
            if (update.wait(0)) return true;
            if (aimAtMerge) {
                const auto size = newTmpSize();
                return size && *size >= mergeShare * static_cast<double>(oldZipSize);
            }
            return progress.bytes() >= afterBytes;
        });
        ASSERT_TRUE(triggered) << "kill " << kill << ": the update neither got there nor ended";
        if (update.wait(0)) {
            ++missed;  // it finished first
            break;
        }
        ::kill(update.pid(), SIGKILL);
        ASSERT_TRUE(update.wait(10000));
        const bool inMerge = merging();

        // data.zip: a whole archive, entry for entry the old or the new version.
        ASSERT_TRUE(archiveIsWhole(core::dataZipPath())) << "kill " << kill;
        const Digests zipNow = core::hashDataZipEntries(core::dataZipPath());
        ASSERT_TRUE(zipNow == oldZip || zipNow == newZip) << "kill " << kill;
        (inMerge || zipNow == newZip ? killsInMerge : killsInDownloads)++;
        // Loose files: each the old or the new one, never a part, and all of one version with
        // data.zip unless the kill came while the files were switched (the next run ends that).
        bool allOld = zipNow == oldZip, allNew = zipNow == newZip;
        for (const auto& [path, bytes] : v2.loose) {
            const std::string now = fileDigest(core::joinPath(core::clientDir(), path));
            const std::string before =
                v1.loose.count(path) ? testsupport::sha256Hex(v1.loose.at(path)) : std::string();
            EXPECT_TRUE(now == before || now == testsupport::sha256Hex(bytes))
                << "kill " << kill << ": " << path;
            allOld = allOld && now == before;
            allNew = allNew && now == testsupport::sha256Hex(bytes);
        }
        if (!core::fileExists(core::joinPath(core::clientDir(), ".staging/commit.json"))) {
            EXPECT_TRUE(allOld || allNew) << "kill " << kill << ": a mix of both versions";
        }

        // Nothing verified before this run was asked for again in it.
        const std::vector<AccessLine> log = server().accessLog();
        for (std::size_t i = logSeen; i < log.size(); ++i) {
            const auto at = log[i].uri.find("?hash=");
            if (at == std::string::npos) continue;
            EXPECT_EQ(verified.count(log[i].uri.substr(at + 6)), 0u)
                << "kill " << kill << ": fetched again: " << log[i].uri;
        }
        logSeen = log.size();
        const std::set<std::string> now = inPlace(downloads, zipNow, newZip);
        for (const std::string& d : verified)
            EXPECT_TRUE(now.count(d)) << "kill " << kill << ": a verified file went away";
        verified = now;
    }

    const RunResult last = cli().run({"update"});
    ASSERT_EQ(last.code, 0) << last.out << last.err;
    expectInstalled(v2);
    const std::vector<AccessLine> log = server().accessLog();
    for (std::size_t i = logSeen; i < log.size(); ++i) {
        const auto at = log[i].uri.find("?hash=");
        if (at != std::string::npos) {
            EXPECT_EQ(verified.count(log[i].uri.substr(at + 6)), 0u)
                << "fetched again: " << log[i].uri;
        }
    }

    std::uint64_t sent = 0;
    std::map<std::string, int> completeFetches;
    for (const AccessLine& a : server().requests("?hash=")) {
        sent += a.bytes;
        if (a.complete) ++completeFetches[a.uri.substr(a.uri.find("?hash=") + 6)];
    }
    int fetchedTwice = 0;
    for (const auto& [digest, count] : completeFetches)
        fetchedTwice += count > 1 ? 1 : 0;
    EXPECT_EQ(missed, 0) << "an update ended before its kill";
    EXPECT_GE(killsInDownloads, 1);
    EXPECT_GE(killsInMerge, 1);
    EXPECT_GE(sent, updateBytes);
    std::cout << "crash safety: seed " << seed << ", " << killsInDownloads + killsInMerge
              << " kills (" << killsInDownloads << " during downloads, " << killsInMerge
              << " during the merge), " << downloads.size() << " files / " << updateBytes
              << " bytes to update, " << sent << " bytes sent, " << sent - updateBytes
              << " bytes downloaded again (files in flight at a kill; " << fetchedTwice
              << " of them had arrived whole but were not yet verified)\n";
    RecordProperty("killsInDownloads", killsInDownloads);
    RecordProperty("killsInMerge", killsInMerge);
    RecordProperty("bytesDownloadedAgain", std::to_string(sent - updateBytes));
}

// Killed while it moves the new files into place (held there by a hook only tests set), an update
// leaves the client part old, part new, and the record of the moves left; the next update or
// play makes them before anything else, and the client is then exactly the new version, with
// nothing fetched again.
TEST_F(CrashSafetyTest, KilledWhileSwitchingFilesEndsOnTheNewVersionAtTheNextStart) {
    ClientVersion v1;
    v1.loose[kGameExe] = "#!/bin/sh\n";
    for (int i = 0; i < 4; ++i)
        v1.loose["lib/libpart" + std::to_string(i) + ".so"] = noise(20000, 300 + i);
    for (int i = 0; i < 6; ++i)
        v1.entries["content/e" + std::to_string(i) + ".dat"] = noise(30000, 400 + i);
    ClientVersion v2 = v1;
    v2.loose[kGameExe] = "#!/bin/sh\n# 2\n";
    for (int i = 0; i < 4; ++i)
        v2.loose["lib/libpart" + std::to_string(i) + ".so"] = noise(20000, 500 + i);
    v2.loose["lib/libextra.so"] = noise(10000, 600);
    v2.entries["content/e0.dat"] = noise(30000, 700);
    v2.entries.erase("content/e5.dat");
    v2.entries["content/new.dat"] = noise(5000, 701);
    const std::string record = core::joinPath(core::clientDir(), ".staging/commit.json");
    // The moves made so far: data.zip goes first, then the loose files.
    auto movesMade = [&] {
        int made = digests(zipEntries(core::dataZipPath())) == digests(v2.entries) ? 1 : 0;
        for (const auto& [path, bytes] : v2.loose) {
            if (fileDigest(core::joinPath(core::clientDir(), path)) ==
                testsupport::sha256Hex(bytes))
                ++made;
        }
        return made;
    };

    struct Case {
        const char* next;  // the command run after the kill
        int pauseAfter;    // moves made before the kill
        // Stopped before the command: no check then says that an update waits, and Play finishes
        // the moves itself. Only the last case, since the server does not come back.
        bool serverGone;
    };
    // Seven moves: data.zip, the game and five libraries.
    const Case cases[] = {{"update", 0, false},
                          {"update", 3, false},
                          {"play", 5, false},
                          {"play", 7, false},
                          {"play", 4, true}};
    publishClient(v1);
    startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.next) + " after " + std::to_string(c.pauseAfter) + " moves");
        std::filesystem::remove_all(core::clientDir());
        publishClient(v1);
        ASSERT_EQ(cli().run({"update"}).code, 0);
        publishClient(v2);

        testsupport::ChildProcess update;
        {
            testsupport::ScopedEnv pause("BREVANE_TEST_COMMIT_PAUSE_AFTER",
                                         std::to_string(c.pauseAfter));
            ASSERT_TRUE(cli().start(update, {"update"}));
        }
        ASSERT_TRUE(testsupport::waitFor(60000, [&] {
            return update.wait(0) || (core::fileExists(record) && movesMade() == c.pauseAfter);
        }));
        ASSERT_FALSE(update.wait(0)) << "the update ended before its switch was held";
        ::kill(update.pid(), SIGKILL);
        ASSERT_TRUE(update.wait(10000));
        ASSERT_TRUE(core::fileExists(record));
        EXPECT_EQ(movesMade(), c.pauseAfter);
        ASSERT_TRUE(archiveIsWhole(core::dataZipPath()));

        const std::size_t fetchedBefore = server().requests("?hash=").size();
        if (c.serverGone) server_.reset();
        testsupport::LogTail log;
        const RunResult next = cli().run({c.next});
        EXPECT_EQ(log.count("INFO] finishing an interrupted update: 7 moves"), 1u);
        ASSERT_EQ(next.code, 0) << next.out << next.err;
        if (std::string(c.next) == "play") {
            EXPECT_NE(next.out.find("Game started: "), std::string::npos) << next.out;
        }
        expectInstalled(v2);
        EXPECT_NE(fs::status(core::joinPath(core::clientDir(), kGameExe)).permissions() &
                      fs::perms::owner_exec,
                  fs::perms::none);
        if (!c.serverGone) {
            EXPECT_EQ(server().requests("?hash=").size(), fetchedBefore) << "fetched again";
        }
        EXPECT_FALSE(core::fileExists(record));
    }
}

}  // namespace
}  // namespace e2e
