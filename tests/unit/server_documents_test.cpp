// The manifest and client-data rules as fetched from a real server.
#include <string>

#include <gtest/gtest.h>

#include "core/client_data_rules.h"
#include "core/manifest.h"
#include "platform/os.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/zip_writer.h"

namespace {

using namespace testsupport;

const core::CancelFn kNever = [] { return false; };

class ServerDocumentsTest : public HttpsServerTest {
  protected:
    FakeUpdateServer fake_{server_};
};

TEST_F(ServerDocumentsTest, ManifestThatIsNotServedGivesNothing) {
    LogTail log;
    EXPECT_FALSE(core::fetchManifest(server_.url("/launcher/manifest.json"), 30, kNever));
    EXPECT_EQ(log.count("manifest invalid"), 0u);
    EXPECT_EQ(log.count("WARN]"), 1u);  // the request's own failure
}

TEST_F(ServerDocumentsTest, ManifestThatIsNotJsonIsRefused) {
    server_.serve("/m.json", "<html>not json</html>");
    LogTail log;
    const std::string url = server_.url("/m.json");
    EXPECT_FALSE(core::fetchManifest(url, 30, kNever));
    EXPECT_EQ(log.count("WARN] manifest invalid: " + url), 1u);
}

TEST_F(ServerDocumentsTest, EmptyManifestIsReturnedAsSuch) {
    server_.serve("/m.json", "{}");
    const auto manifest = core::fetchManifest(server_.url("/m.json"), 30, kNever);
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->empty());
}

TEST_F(ServerDocumentsTest, ClientManifestIsAskedForThisSystem) {
    fake_.setClient({{"data/items.otb", "items"}});
    const auto manifest = core::fetchClientManifest(server_.url(), kNever);
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->size(), 1u);
    EXPECT_EQ(manifest->at("data/items.otb").sha256, sha256Hex("items"));
    EXPECT_EQ(manifest->at("data/items.otb").size, 5u);
    const auto requests = server_.requests("/client/manifest.json");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, std::string("os=") + platform::osQueryName);
}

TEST_F(ServerDocumentsTest, ClientManifestWithoutValidEntriesIsRefused) {
    const std::string url =
        server_.url(std::string("/client/manifest.json?os=") + platform::osQueryName);
    for (const char* body : {"{}", R"({"../escape": {"hash": "ab", "size": 1}})"}) {
        fake_.setClientManifestBody(body);
        LogTail log;
        EXPECT_FALSE(core::fetchClientManifest(server_.url(), kNever)) << body;
        EXPECT_EQ(
            log.count("WARN] client manifest has no valid entries - refusing to plan against it: " +
                      url),
            1u)
            << body;
    }
}

TEST_F(ServerDocumentsTest, ClientManifestNotServedGivesNothing) {
    fake_.removeClientManifest();
    LogTail log;
    EXPECT_FALSE(core::fetchClientManifest(server_.url(), kNever));
    EXPECT_EQ(log.count("refusing"), 0u);
}

TEST_F(ServerDocumentsTest, CancelledFetchGivesNothing) {
    fake_.setClient({{"data/items.otb", "items"}});
    EXPECT_FALSE(core::fetchClientManifest(server_.url(), [] { return true; }));
}

TEST_F(ServerDocumentsTest, UsableRulesFromTheServerReplaceTheBuiltInOnes) {
    fake_.setClientDataRules(R"({"client": {"common": ["game.bin"]}})");
    LogTail log;
    const core::ClientDataRules rules = core::fetchClientDataRules(server_.url(), kNever);
    EXPECT_EQ(rules.clientPatterns, std::vector<std::string>{"game.bin"});
    EXPECT_TRUE(rules.userDataDirs.empty());
    EXPECT_EQ(log.count("INFO] client-data rules: fetched"), 1u);
}

TEST_F(ServerDocumentsTest, RulesFallBackToTheBuiltInOnesWithAWarning) {
    const core::ClientDataRules builtIn =
        core::parseClientDataRules(R"({"client": {"common": ["data.zip"],
            "Linux": ["*.so", "*.so.*", "ZARQBrevane_X11"], "Windows": ["*.exe", "*.dll"]},
            "userData": {"dirs": ["bot", "controls", "minimaps", "settings", "characters",
            "captures"], "fileExts": [".otml", ".log"]}})");
    struct Case {
        const char* name;
        const char* body;  // nullptr: not served
    };
    for (const Case& c : {Case{"missing", nullptr}, Case{"empty object", "{}"},
                          Case{"only extensions", R"({"userData": {"fileExts": [".x"]}})"},
                          Case{"not json", "rules"}}) {
        if (c.body) {
            fake_.setClientDataRules(c.body);
        } else {
            fake_.removeClientDataRules();
        }
        LogTail log;
        const core::ClientDataRules rules = core::fetchClientDataRules(server_.url(), kNever);
        EXPECT_EQ(rules.clientPatterns, builtIn.clientPatterns) << c.name;
        EXPECT_EQ(rules.userDataDirs, builtIn.userDataDirs) << c.name;
        EXPECT_EQ(rules.userDataFileExts, builtIn.userDataFileExts) << c.name;
        EXPECT_EQ(log.count("WARN] client-data rules: using embedded defaults"), 1u) << c.name;
    }
}

TEST(ServerDocumentsOffline, UnreachableServerGivesBuiltInRulesAndNoManifest) {
    AppEnv env;
    LogTail log;
    EXPECT_FALSE(core::fetchClientManifest("https://127.0.0.1:1", kNever));
    const core::ClientDataRules rules = core::fetchClientDataRules("https://127.0.0.1:1", kNever);
    EXPECT_FALSE(rules.clientPatterns.empty());
    EXPECT_EQ(log.count("client-data rules: using embedded defaults"), 1u);
}

}  // namespace
