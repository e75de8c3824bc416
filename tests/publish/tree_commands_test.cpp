// brevane-publish verify, gc, rules, installer and nginx-site.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "core/self_update.h"
#include "platform/file_lock.h"
#include "tests/publish/publish_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/zip_writer.h"

namespace publishtest {
namespace {

namespace fs = std::filesystem;
using testsupport::sha256Hex;
using testsupport::writeFile;

class TreeCommandsTest : public PublishTest {
  protected:
    // Publishes a Linux client of a game file and one data.zip entry.
    void publishVersion(const std::string& game, const std::string& entry) {
        const std::string dir = path("client " + game);
        writeFile(dir + "/ZARQBrevane_X11", game);
        testsupport::writeZip(dir + "/data.zip", {{"a.txt", entry}});
        publishOk({"client", "--os", "linux", "--from", dir});
    }
    std::string object(const std::string& bytes) const {
        const std::string d = sha256Hex(bytes);
        return root() + "/store/" + d.substr(0, 2) + "/" + d;
    }
};

TEST_F(TreeCommandsTest, VerifyFindsMissingAndDamagedFiles) {
    publishVersion("game", "entry");
    writeFile(path("setup.sh"), "installer");
    publishOk({"installer", "--os", "linux", "--version", "2.0", "--file", path("setup.sh")});
    EXPECT_EQ(publish({"verify"}).code, 0);

    writeFile(object("entry"), "ENTRY");  // same size, other bytes
    fs::remove(object("game"));
    writeFile(root() + "/launcher/installers/setup.sh", "short");
    const testsupport::RunResult r = publish({"verify"});
    EXPECT_EQ(r.code, 1);
    for (const std::string& expected : std::vector<std::string>{
             "client/linux/manifest.json names 'a.txt': store/",
             "is different bytes (SHA-256 " + sha256Hex("ENTRY") + ")",
             "client/linux/manifest.json names 'ZARQBrevane_X11': store/", "is missing",
             "installer/linux.json names 'setup.sh': launcher/installers/setup.sh is 5 bytes "
             "instead "
             "of 9"}) {
        EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
    }
}

TEST_F(TreeCommandsTest, GcKeepsWhatRecentDocumentsNameAndRemovesTheRest) {
    publishVersion("game 1", "entry 1");
    writeFile(path("setup-1.sh"), "installer 1");
    publishOk({"installer", "--os", "linux", "--version", "1.0", "--file", path("setup-1.sh")});
    publishVersion("game 2", "entry 1");
    writeFile(path("setup-2.sh"), "installer 2");
    publishOk({"installer", "--os", "linux", "--version", "2.0", "--file", path("setup-2.sh")});
    writeFile(root() + "/store/00/not-ours", "kept with a warning");

    // Launchers may still be updating from the replaced documents.
    publishOk({"gc"});
    EXPECT_TRUE(core::fileExists(object("game 1")));
    EXPECT_TRUE(core::fileExists(root() + "/launcher/installers/setup-1.sh"));

    const testsupport::RunResult r = publish({"gc", "--keep", "0s"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("removed 2 files"), std::string::npos) << r.out;
    EXPECT_FALSE(core::fileExists(object("game 1")));
    EXPECT_FALSE(core::fileExists(root() + "/launcher/installers/setup-1.sh"));
    EXPECT_FALSE(core::fileExists(root() + "/history"));
    EXPECT_TRUE(core::fileExists(root() + "/store/00/not-ours"));
    EXPECT_NE(r.err.find("not-ours (not a stored file)"), std::string::npos) << r.err;
    for (const std::string bytes : {"game 2", "entry 1"})
        EXPECT_TRUE(core::fileExists(object(bytes))) << bytes;
    EXPECT_EQ(publish({"verify"}).code, 0);
}

TEST_F(TreeCommandsTest, GcRemovesNothingWhenADocumentCannotBeRead) {
    publishVersion("game 1", "entry 1");
    publishVersion("game 2", "entry 2");
    writeFile(root() + "/client/linux/manifest.json", "{\"a\": ");
    const testsupport::RunResult r = publish({"gc", "--keep", "0"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("nothing was removed"), std::string::npos) << r.err;
    EXPECT_TRUE(core::fileExists(object("game 1")));
    EXPECT_TRUE(core::fileExists(object("game 2")));
}

TEST_F(TreeCommandsTest, RulesStartFromTheBuiltInOnesAndMayNotMovePublishedFiles) {
    publishOk({"rules"});
    testsupport::RunResult r = publish({"rules"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("already published"), std::string::npos) << r.err;

    publishVersion("game", "entry");
    // "*.txt" would turn the data.zip entry a.txt into a loose file.
    writeFile(path("rules.json"),
              R"({"client": {"common": ["data.zip", "*.txt", "*"], "Linux": ["ZARQBrevane_X11"]},
                  "userData": {"dirs": ["settings"], "fileExts": ["log"]}})");
    r = publish({"rules", "--from", path("rules.json")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("linux: 'a.txt' would move out of data.zip into the client folder"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("client.common item \"*\" is ignored by launchers"), std::string::npos);
    EXPECT_NE(r.err.find("userData.fileExts item \"log\" is ignored by launchers"),
              std::string::npos);
    EXPECT_EQ(publish({"rules", "--from", path("rules.json"), "--force"}).code, 0);

    writeFile(path("bad.json"), "{\"client\": [\n}");
    r = publish({"rules", "--from", path("bad.json")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("line 2, column 1"), std::string::npos) << r.err;
    writeFile(path("useless.json"), R"({"userData": {"fileExts": [".log"]}})");
    r = publish({"rules", "--from", path("useless.json"), "--force"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("launchers on every OS would ignore these rules"), std::string::npos);
}

TEST_F(TreeCommandsTest, InstallerMetadataLaunchersReadAndNamesThatStayPut) {
    writeFile(path("a/brevane setup 2.0.sh"), "installer");
    publishOk({"installer", "--os", "linux", "--version", "2.0", "--file",
               path("a/brevane setup 2.0.sh")});
    const auto meta =
        core::parseInstallerMeta(testsupport::readFile(root() + "/installer/linux.json"));
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->version, "2.0");
    EXPECT_EQ(meta->file, "brevane setup 2.0.sh");
    EXPECT_EQ(meta->sha256, sha256Hex("installer"));
    EXPECT_EQ(meta->size, 9u);

    // Launchers holding the old metadata must still get the bytes it describes.
    writeFile(path("b/brevane setup 2.0.sh"), "other installer");
    const testsupport::RunResult r = publish({"installer", "--os", "windows", "--version", "2.1",
                                              "--file", path("b/brevane setup 2.0.sh")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("already holds a different installer"), std::string::npos) << r.err;
    EXPECT_FALSE(core::fileExists(root() + "/installer/windows.json"));

    writeFile(path("c/setup:3.sh"), "x");
    EXPECT_EQ(
        publish({"installer", "--os", "linux", "--version", "3", "--file", path("c/setup:3.sh")})
            .code,
        1);
    const testsupport::RunResult v = publish({"installer", "--os", "linux", "--version", "v3.0",
                                              "--file", path("a/brevane setup 2.0.sh")});
    EXPECT_NE(v.err.find("reads as if its parts without digits were 0"), std::string::npos);
}

TEST_F(TreeCommandsTest, NginxSiteRefusesWhatWouldBreakTheConfiguration) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::string cert = path("cert.pem"), key = path("key.pem");
    const std::vector<Case> cases = {
        {{"--listen", "127.0.0.1:99999", "--cert", cert, "--key", key}, "--listen takes"},
        {{"--listen", "127.0.0.1:80; include /etc/passwd", "--cert", cert, "--key", key},
         "--listen takes"},
        {{"--listen", "443", "--cert", path("a\"b.pem"), "--key", key},
         "cannot go into an nginx configuration"},
        {{"--listen", "443", "--cert", path("$x.pem"), "--key", key},
         "cannot go into an nginx configuration"},
        {{"--listen", "443", "--cert", cert, "--key", key, "--prefix", "/a/../b"},
         "--prefix takes"},
        {{"--listen", "443", "--cert", cert, "--key", key, "--prefix", "api"}, "--prefix takes"},
        {{"--listen", "443", "--cert", cert, "--key", key, "--server-name", "a b"},
         "--server-name takes"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"nginx-site"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testsupport::RunResult r = publish(args);
        EXPECT_EQ(r.code, 2) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    const testsupport::RunResult ok = publish(
        {"nginx-site", "--listen", "[::1]:8443", "--cert", cert, "--key", key, "--prefix", "/api"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_NE(ok.out.find("location = /api/client/manifest.json {"), std::string::npos) << ok.out;
}

TEST_F(TreeCommandsTest, CommandsThatChangeTheTreeWaitForEachOther) {
    publishOk({"rules"});
    writeFile(path("news.json"), R"({"pl": [{"title": "Zima"}]})");
    platform::FileLock held;
    ASSERT_TRUE(held.tryLock(root() + "/.lock"));
    testsupport::ChildProcess news;
    ASSERT_TRUE(
        news.start({BREVANE_PUBLISH, "news", "--root", root(), "--from", path("news.json")}));
    const std::optional<std::string> line = news.readLine(10000);
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("waiting for another brevane-publish"), std::string::npos) << *line;
    EXPECT_FALSE(news.wait(300).has_value());
    EXPECT_FALSE(core::fileExists(root() + "/launcher/news.json"));
    held.unlock();
    EXPECT_EQ(news.wait(10000), 0);
    EXPECT_TRUE(core::fileExists(root() + "/launcher/news.json"));
}

TEST_F(TreeCommandsTest, UsageErrors) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"client", "--os", "linux"},
             {"client", "--os", "amiga", "--from", "x"},
             {"news", "--from"},
             {"verify", "--force"},
             {"frobnicate"},
         }) {
        std::vector<std::string> argv = {BREVANE_PUBLISH};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--root", root()});
        EXPECT_EQ(testsupport::runProgram(argv).code, 2) << args[0];
    }
    EXPECT_EQ(testsupport::runProgram({BREVANE_PUBLISH, "--help"}).code, 0);
}

}  // namespace
}  // namespace publishtest
