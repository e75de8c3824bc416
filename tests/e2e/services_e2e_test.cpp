// The launcher's other services through nginx: self-update, news and launcher assets.
#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/child_process.h"

namespace e2e {
namespace {

// Publishes a minimal client, one loose file and one data.zip entry, before each test. The tests
// then add their own installer, news or assets to that tree and only afterwards start the server.
class ServicesE2e : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        ClientVersion client;
        client.loose[kGameExe] = "#!/bin/sh\n";
        client.entries["data/a.txt"] = "a";
        publishClient(client);
    }
};

TEST_F(ServicesE2e, LauncherUpdateDownloadsVerifiesAndStartsTheInstaller) {
    // The script writes its own path into the marker file, which proves that it ran. The marker's
    // name has a space, hence the single quotes around it in the script.
    const std::string marker = work_.file("installer ran");
    const std::string installer = work_.file("brevane launcher 9.9.9.sh");
    testsupport::writeFile(installer, "#!/bin/sh\necho \"$0\" > '" + marker + "'\n");
    ASSERT_TRUE(
        publishOk({"installer", "--os", "linux", "--version", "9.9.9", "--file", installer}));
    startServer();

    RunResult r = cli().run({"launcher-update"});
    EXPECT_EQ(r.code, 10) << r.out << r.err;  // available, downloaded and verified
    const std::string downloaded = core::joinPath(core::updateDir(), "brevane launcher 9.9.9.sh");
    EXPECT_EQ(testsupport::readFile(downloaded), testsupport::readFile(installer));
    // One request for the metadata and one for the file, whose spaces arrive as %20 in the
    // address.
    EXPECT_EQ(server().requests("/installer?os=linux&meta=1").size(), 1u);
    EXPECT_EQ(server().requests("/launcher/files/brevane%20launcher%209.9.9.sh").size(), 1u);

    r = cli().run({"launcher-update", "--install"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // The installer may still be running when the command has returned, so the marker is polled
    // for up to ten seconds.
    EXPECT_TRUE(testsupport::waitFor(10000, [&] { return core::fileExists(marker); }));
    // The access log is not cleared between the two runs, so a total of one is the download of the
    // first run.
    EXPECT_EQ(server().requests("/launcher/files/").size(), 1u)
        << "the verified installer on disk is used again";
}

TEST_F(ServicesE2e, NewsInFourLanguagesReachTheLauncher) {
    const std::string news = work_.file("news.json");
    // The Portuguese and Spanish items carry no ts, so news without a time has to be accepted too.
    testsupport::writeFile(news, R"({
  "en": [{"type": "Update", "title": "Winter update", "body": "Snow.", "ts": "2025-01-10T12:00:00"}],
  "pl": [{"type": "Aktualizacja", "title": "Zimowa aktualizacja", "body": "Śnieg.", "ts": "2025-01-10T12:00:00"}],
  "pt": [{"type": "Atualização", "title": "Atualização de inverno", "body": "Neve."}],
  "es": [{"type": "Actualización", "title": "Actualización de invierno", "body": "Nieve."}]
})");
    ASSERT_TRUE(publishOk({"news", "--from", news}));
    startServer();

    for (const auto& [language, title] :
         std::map<std::string, std::string>{{"en", "Winter update"},
                                            {"pl", "Zimowa aktualizacja"},
                                            {"pt", "Atualização de inverno"},
                                            {"es", "Actualización de invierno"}}) {
        const RunResult r = cli().run({"news", language});
        EXPECT_EQ(r.code, 0) << r.err;
        // The titles are compared as UTF-8 bytes; escaped or replaced letters in the output would
        // not match.
        EXPECT_NE(r.out.find(title), std::string::npos) << language << ":\n" << r.out;
    }
}

TEST_F(ServicesE2e, LauncherAssetsComeWithTheUpdateWithoutInstallers) {
    const std::string assets = work_.file("assets");
    testsupport::writeFile(assets + "/background.png", testsupport::readFile(BREVANE_BACKGROUND));
    testsupport::writeFile(assets + "/fonts/extra font.ttf", "font");
    testsupport::writeFile(assets + "/launcher-setup.exe", "installer");
    testsupport::writeFile(assets + "/SHA256SUMS", "sums");
    ASSERT_TRUE(publishOk({"launcher-assets", "--from", assets}));
    startServer();

    // No separate command fetches the assets: the update that installs the client brings them
    // along.
    const RunResult r = cli().run({"update"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(testsupport::readFile(core::assetsDir() + "/background.png"),
              testsupport::readFile(BREVANE_BACKGROUND));
    EXPECT_EQ(testsupport::readFile(core::assetsDir() + "/fonts/extra font.ttf"), "font");
    EXPECT_FALSE(core::fileExists(core::assetsDir() + "/launcher-setup.exe"));
    EXPECT_FALSE(core::fileExists(core::assetsDir() + "/SHA256SUMS"));
    // Four files were in the folder, but only background.png and the font are downloaded; the
    // installer and SHA256SUMS cause no request.
    EXPECT_EQ(server().requests("/launcher/files/").size(), 2u);
}

}  // namespace
}  // namespace e2e
