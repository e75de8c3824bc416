// A client published with brevane-publish, served by nginx and installed, updated, repaired
// and cleared by brevane-cli.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/zip_writer.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using testsupport::sha256Hex;

// Names with spaces and letters beyond ASCII, loose and inside data.zip.
ClientVersion version1() {
    // The mix of short texts and larger noise entries gives the update tests files that stay,
    // change and disappear in version2.
    ClientVersion v;
    v.loose[kGameExe] = "#!/bin/sh\necho \"started with $*\"\n";
    v.loose["lib/libbrevane.so"] = "libbrevane 1";
    v.loose["Biblioteki gry/łączność.so.2"] = "łączność 2";
    v.loose["modules/Ñandú core.so"] = "ñandú";
    v.entries["things/items.otb"] = "items 1";
    v.entries["maps/Łódź i okolice.otbm"] = noise(300000, 1);
    v.entries["sounds/ścieżka 1.ogg"] = noise(70000, 2);
    v.entries["data/a.txt"] = "a 1";
    v.entries["data/b.txt"] = "b 1";
    v.entries["data/c.txt"] = "c 1";
    v.entries["data/obsolete.txt"] = "going away";
    return v;
}

// Three files changed (one loose, two entries), one entry gone and one loose file new.
ClientVersion version2() {
    // Starting from version1 keeps all other files identical, so a request for any of them during
    // the update would be a mistake. The map is again asked for with 300000 bytes, so its size
    // alone does not show the change.
    ClientVersion v = version1();
    v.loose["lib/libbrevane.so"] = "libbrevane 2";
    v.entries["maps/Łódź i okolice.otbm"] = noise(300000, 3);
    v.entries["data/a.txt"] = "a 2";
    v.entries.erase("data/obsolete.txt");
    v.loose["lib/libnew.so.1"] = "new in 2";
    return v;
}

// A multiset keeps duplicates, so a file that was downloaded twice makes the comparison fail,
// while the order of the downloads does not matter.
std::multiset<std::string> digestsOf(const std::vector<std::string>& contents) {
    std::multiset<std::string> out;
    for (const std::string& bytes : contents)
        out.insert(sha256Hex(bytes));
    return out;
}

bool executable(const std::string& path) {
    std::error_code ec;
    return (fs::status(path, ec).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

class UpdateE2e : public E2eTest {};

TEST_F(UpdateE2e, FirstInstallEqualsTheSourceFolderFileForFile) {
    const ClientVersion v1 = version1();
    publishClient(v1);
    startServer();

    const RunResult r = cli().run({"update"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    expectInstalled(v1);
    EXPECT_TRUE(executable(core::joinPath(core::clientDir(), kGameExe)));
    // The folder itself went through brevane-publish: compare with what it was made from.
    std::map<std::string, std::string> source = filesBelow(work_.file("klient gry 1"));
    // The archives are compared entry by entry, since the client puts its data.zip together itself
    // and the two files need not be equal byte for byte. That is why both are erased from the maps
    // below.
    EXPECT_EQ(digests(zipEntries(work_.file("klient gry 1/data.zip"))),
              digests(zipEntries(core::dataZipPath())));
    source.erase("data.zip");
    std::map<std::string, std::string> installed = filesBelow(core::clientDir());
    installed.erase("data.zip");
    // The published folder has no config.otml, so it is taken out before the comparison.
    installed.erase("config.otml");
    EXPECT_EQ(digests(source), digests(installed));

    EXPECT_TRUE(publishOk({"verify"}));
}

TEST_F(UpdateE2e, UpdateFetchesExactlyTheChangedFilesAndRebuildsDataZip) {
    const ClientVersion v1 = version1();
    const ClientVersion v2 = version2();
    publishClient(v1);
    startServer();
    ASSERT_EQ(cli().run({"update"}).code, 0);
    expectInstalled(v1);

    publishClient(v2);
    // Drops the requests of the first install, which would otherwise count as part of the update.
    server().clearAccessLog();
    const RunResult r = cli().run({"update"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    expectInstalled(v2);
    // Four downloads: two changed or new loose files and two changed entries. The entry that was
    // removed costs no request.
    EXPECT_EQ(requestedFileDigests(),
              digestsOf({v2.loose.at("lib/libbrevane.so"), v2.loose.at("lib/libnew.so.1"),
                         v2.entries.at("maps/Łódź i okolice.otbm"), v2.entries.at("data/a.txt")}));

    server().clearAccessLog();
    ASSERT_EQ(cli().run({"update"}).code, 0);
    EXPECT_TRUE(fileRequests().empty()) << "an up-to-date client downloads nothing";
}

TEST_F(UpdateE2e, RepairFetchesEverythingAgainAndClearDataLeavesTheClient) {
    const ClientVersion v1 = version1();
    publishClient(v1);
    startServer();
    ASSERT_EQ(cli().run({"update"}).code, 0);

    const std::string dir = core::clientDir();
    // One published file is damaged and two files are added that belong to no published version.
    testsupport::writeFile(dir + "/lib/libbrevane.so", "damaged");
    testsupport::writeFile(dir + "/settings/hotkeys.otml", "player's hotkeys");
    testsupport::writeFile(dir + "/game.log", "player's log");
    server().clearAccessLog();
    RunResult r = cli().run({"repair"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // 4 loose files and 7 entries make 11 requests, although only one file was damaged.
    EXPECT_EQ(fileRequests().size(), v1.loose.size() + v1.entries.size());
    EXPECT_TRUE(core::fileExists(dir + "/settings/hotkeys.otml")) << "repair keeps user data";

    r = cli().run({"clear-data"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The player's files and the configuration go, while expectInstalled below shows that the
    // published files stay.
    EXPECT_FALSE(core::fileExists(dir + "/settings"));
    EXPECT_FALSE(core::fileExists(dir + "/game.log"));
    EXPECT_FALSE(core::fileExists(core::clientConfigPath()));
    expectInstalled(v1);
}

TEST_F(UpdateE2e, AnUpdateWhileANewVersionIsPublishedEndsOnOneWholeVersion) {
    ClientVersion v1;
    v1.loose[kGameExe] = "#!/bin/sh\n";
    for (int i = 0; i < 8; ++i) {
        v1.entries["data/part" + std::to_string(i) + ".bin"] = noise(200000, 10 + i);
    }
    v1.loose["lib/libone.so"] = "one";
    ClientVersion v2 = v1;
    for (auto& [name, bytes] : v2.entries)
        bytes = noise(200000, static_cast<unsigned>(bytes.size() + name.size() * 7));
    v2.loose["lib/libone.so"] = "two";
    publishClient(v1);
    startServer({"400k"});  // about two seconds of downloading

    testsupport::ChildProcess update;
    // Uses start instead of run, because the test has to publish while the launcher is still
    // working.
    ASSERT_TRUE(cli().start(update, {"update"}));
    // The staging folder is the sign that the update is under way. The second condition ends the
    // wait early if the process has already exited, instead of using up the 20 seconds.
    ASSERT_TRUE(testsupport::waitFor(
        20000, [&] { return core::fileExists(core::stagingDir()) || update.wait(0).has_value(); }));
    // Publishing must leave the files of v1 available, because the running update still has to
    // fetch them.
    publishClient(v2);  // while the first downloads run
    const std::optional<int> code = update.wait(60000);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    expectInstalled(v1);  // the manifest it started with, every file of it

    // A fresh run reads the new manifest and moves on to v2.
    ASSERT_EQ(cli().run({"update"}).code, 0);
    expectInstalled(v2);
}

}  // namespace
}  // namespace e2e
