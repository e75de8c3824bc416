// brevane-cli.exe under Wine against a tree made by brevane-publish and served by nginx: the
// Windows client installed, updated, repaired, cleared and started as a player's would be.
#include <filesystem>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/cli_text.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/zip_writer.h"
#include "tests/wine-e2e/windows_cli.h"
#include "tools/publish/encodings.h"

namespace e2e {
namespace {

using testsupport::ChildProcess;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::sha256Hex;
using testsupport::waitFor;
using testsupport::writeFile;

// Both executables of the game, its libraries and data.zip, with names beyond ASCII.
ClientVersion version1() {
    ClientVersion v;
    v.loose["ZARQBrevane_GL.exe"] = windowsTestGame();
    v.loose["ZARQBrevane_DX.exe"] = windowsTestGame() + std::string(16, 'x');
    v.loose["libbrevane.dll"] = "libbrevane 1";
    v.loose["Biblioteki gry/łączność.dll"] = "łączność 2";
    v.entries["things/items.otb"] = "items 1";
    v.entries["maps/Łódź i okolice.otbm"] = noise(300000, 1);
    v.entries["data/a.txt"] = "a 1";
    v.entries["data/obsolete.txt"] = "going away";
    return v;
}

// One library and two entries changed, one entry gone, one library new.
ClientVersion version2() {
    ClientVersion v = version1();
    v.loose["libbrevane.dll"] = "libbrevane 2";
    v.loose["libnew.dll"] = "new in 2";
    v.entries["maps/Łódź i okolice.otbm"] = noise(300000, 3);
    v.entries["data/a.txt"] = "a 2";
    v.entries.erase("data/obsolete.txt");
    return v;
}

// Everything it prints, with Windows' line ends turned into "\n", once it has ended.
std::string printedBy(ChildProcess& process) {
    std::string out;
    while (auto line = process.readLine(180000)) {
        if (!line->empty() && line->back() == '\r') line->pop_back();
        out += *line + "\n";
    }
    return out;
}

class WindowsCliE2e : public E2eTest {
  protected:
    WindowsCliE2e() { os_ = "windows"; }

    // Schannel compares the host with DNS names only: the server by its name, not 127.0.0.1.
    void startWindowsServer(NginxServer::Options options = {},
                            const std::vector<std::string>& trustedKeys = {}) {
        startServer(options);
        windowsCli_ = std::make_unique<WindowsCli>(
            "https://localhost:" + std::to_string(server().port()), trustedKeys);
    }
    const WindowsCli& windowsCli() const { return *windowsCli_; }

    std::unique_ptr<WindowsCli> windowsCli_;
};

TEST_F(WindowsCliE2e, InstallsThenFetchesOnlyWhatChanged) {
    const ClientVersion v1 = version1();
    const ClientVersion v2 = version2();
    publishClient(v1);
    startWindowsServer();

    testsupport::RunResult r = windowsCli().run({"update"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Client is up to date"), std::string::npos) << r.out;
    expectInstalled(v1);

    publishClient(v2);
    server().clearAccessLog();
    r = windowsCli().run({"update"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    expectInstalled(v2);
    EXPECT_EQ(requestedFileDigests(),
              (std::multiset<std::string>{sha256Hex(v2.loose.at("libbrevane.dll")),
                                          sha256Hex(v2.loose.at("libnew.dll")),
                                          sha256Hex(v2.entries.at("maps/Łódź i okolice.otbm")),
                                          sha256Hex(v2.entries.at("data/a.txt"))}));

    server().clearAccessLog();
    r = windowsCli().run({"check"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Client is up to date"), std::string::npos) << r.out;
    EXPECT_TRUE(fileRequests().empty()) << "an up-to-date client downloads nothing";
}

TEST_F(WindowsCliE2e, RepairFetchesEverythingAndClearDataKeepsTheGame) {
    const ClientVersion v1 = version1();
    publishClient(v1);
    startWindowsServer();
    ASSERT_EQ(windowsCli().run({"update"}).code, 0);

    const std::string dir = core::clientDir();
    writeFile(dir + "/libbrevane.dll", "damaged");
    writeFile(dir + "/settings/hotkeys.otml", "player's hotkeys");
    writeFile(dir + "/game.log", "player's log");
    server().clearAccessLog();
    testsupport::RunResult r = windowsCli().run({"repair"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(fileRequests().size(), v1.loose.size() + v1.entries.size());
    EXPECT_EQ(readFile(dir + "/libbrevane.dll"), "libbrevane 1");
    EXPECT_TRUE(core::fileExists(dir + "/settings/hotkeys.otml")) << "repair keeps user data";

    r = windowsCli().run({"clear-data"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(core::fileExists(dir + "/settings"));
    EXPECT_FALSE(core::fileExists(dir + "/game.log"));
    expectInstalled(v1);
}

TEST_F(WindowsCliE2e, PlayStartsTheGameInTheClientFolderWithTheLauncherArgument) {
    publishClient(version1());
    startWindowsServer();
    const testsupport::RunResult r = windowsCli().run({"play"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string exe = windowsPath(core::clientDir()) + "\\ZARQBrevane_GL.exe";
    EXPECT_NE(r.out.find("Game started: " + exe + "\n"), std::string::npos) << r.out;
    ASSERT_TRUE(waitFor(60000, [] { return core::fileExists(testsupport::launchReportPath()); }));
    EXPECT_EQ(testsupport::launchReport(),
              (std::vector<std::string>{windowsPath(core::clientDir()), "--launcher"}));
    EXPECT_NE(readFile(core::logPath()).find("[INFO] play: launching game"), std::string::npos);
}

// The tree signed by the publisher's key, which the launcher trusts: verified on Windows as on
// Linux, and a manifest rewritten by the server is refused with the installed client left alone.
TEST_F(WindowsCliE2e, SignedTreeIsVerifiedAndARewrittenManifestIsRefused) {
    const std::string key = work_.file("publisher.key");
    const RunResult keygen = runPublish({"keygen", "--out", key, "--root", serverRoot()});
    ASSERT_EQ(keygen.code, 0) << keygen.out << keygen.err;
    ASSERT_TRUE(publishOk({"resign"}));  // the rules went out before the key
    std::string publicKey = readFile(key + ".pub");
    publicKey.pop_back();
    const ClientVersion v1 = version1();
    publishClient(v1);
    startWindowsServer({}, {publicKey});

    RunResult r = windowsCli().run({"update"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    expectInstalled(v1);
    r = windowsCli().run({"check"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Signature: /client/manifest.json?os=windows verified by key "),
              std::string::npos)
        << r.out;

    const std::string manifest = serverRoot() + "/client/windows/manifest.json";
    const std::string rewritten = readFile(manifest) + " ";
    writeFile(manifest, rewritten);
    for (const publish::Encoding& e : publish::documentEncodings())
        writeFile(manifest + e.suffix, e.compress(rewritten));
    r = windowsCli().run({"check"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("NOT verified: the document was changed after signing"), std::string::npos)
        << r.out;
    r = windowsCli().run({"repair"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    expectInstalled(v1);
}

// Two players' tools, or a cron job beside the launcher, on one client folder: never two passes
// at once, the one that finds the folder busy changes nothing and says so, and the client ends
// whole.
TEST_F(WindowsCliE2e, TwoUpdatesOnOneClientFolderNeverRunAtOnce) {
    ClientVersion v = version1();
    v.entries["maps/big.otbm"] = noise(4000000, 7);
    publishClient(v);
    // The first pass downloads for some 16 s: longer than the second ones take on a busy machine.
    startWindowsServer({"250k"});

    const std::string err = work_.file("first.err");
    ChildProcess first;
    ASSERT_TRUE(windowsCli().start(first, {"update"}, err));
    ASSERT_TRUE(waitFor(
        60000, [&] { return core::fileExists(core::stagingDir()) || first.wait(0).has_value(); }));
    ASSERT_FALSE(first.wait(0).has_value()) << "the first pass ended before the second started";
    for (const char* command : {"update", "repair", "clear-data", "play"}) {
        const testsupport::RunResult second = windowsCli().run({command});
        EXPECT_EQ(second.code, 75) << command << ": " << second.out << second.err;
        EXPECT_EQ(second.out, std::string(testsupport::kCliBusyLine) + "\n") << command;
    }
    const std::string out = printedBy(first);
    EXPECT_EQ(first.wait(60000), 0) << out << readFile(err);
    expectInstalled(v);

    // Started at the same moment, each time against a new version.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        v.entries["data/a.txt"] = "a of round " + std::to_string(round);
        v.entries["data/round" + std::to_string(round) + ".dat"] = noise(400000, 20 + round);
        publishClient(v);
        ChildProcess a, b;
        ASSERT_TRUE(windowsCli().start(a, {"update"}, work_.file("a.err")));
        ASSERT_TRUE(windowsCli().start(b, {"update"}, work_.file("b.err")));
        int worked = 0;
        for (ChildProcess* process : {&a, &b}) {
            const std::string printed = printedBy(*process);
            const std::optional<int> code = process->wait(60000);
            ASSERT_TRUE(code.has_value());
            if (*code == 0) {
                ++worked;
                EXPECT_NE(printed.find("Client is up to date"), std::string::npos) << printed;
            } else {
                EXPECT_EQ(*code, 75) << printed;
                EXPECT_EQ(printed, std::string(testsupport::kCliBusyLine) + "\n");
            }
        }
        EXPECT_GE(worked, 1);
        expectInstalled(v);
    }
}

}  // namespace
}  // namespace e2e
