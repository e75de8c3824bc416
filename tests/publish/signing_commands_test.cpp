// brevane-publish keygen, --key and resign: where the key may live, and what a signed tree
// refuses.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/signed_statement.h"
#include "tests/publish/publish_fixture.h"
#include "tests/support/temp_dir.h"

namespace publishtest {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::writeFile;

RunResult keygen(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {BREVANE_PUBLISH, "keygen"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runProgram(argv);
}

class SigningCommandsTest : public PublishTest {
  protected:
    std::string newsFile() const {
        writeFile(path("news.json"), R"({"en": [{"title": "Hi"}]})");
        return path("news.json");
    }
};

TEST_F(SigningCommandsTest, KeygenWritesAnOwnerOnlyKeyOnceAndNeverInsideTheTree) {
    const RunResult made = keygen({"--out", path("publisher.key")});
    ASSERT_EQ(made.code, 0) << made.err;
    struct stat st {};
    ASSERT_EQ(stat(path("publisher.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string pub = readFile(path("publisher.key.pub"));
    EXPECT_NE(made.out.find("TRUSTED_KEYS entry: \"" + pub.substr(0, pub.size() - 1) + "\""),
              std::string::npos)
        << made.out;

    const std::string before = readFile(path("publisher.key"));
    EXPECT_EQ(keygen({"--out", path("publisher.key")}).code, 1) << "never over an existing key";
    EXPECT_EQ(readFile(path("publisher.key")), before);

    fs::create_directories(root());
    EXPECT_EQ(keygen({"--out", root() + "/launcher/key", "--root", root()}).code, 1);
    EXPECT_FALSE(fs::exists(root() + "/launcher/key"));
    // A key already inside the tree is not used either.
    fs::copy_file(path("publisher.key"), root() + "/copied.key");
    const RunResult inside =
        publish({"news", "--from", newsFile(), "--key", root() + "/copied.key"});
    EXPECT_EQ(inside.code, 1);
    EXPECT_NE(inside.err.find("lies in the served tree"), std::string::npos) << inside.err;
    EXPECT_FALSE(fs::exists(root() + "/launcher/news.json"));
}

TEST_F(SigningCommandsTest, ASignedDocumentIsNotReplacedUnsignedAndResignKeepsItsBytes) {
    ASSERT_EQ(keygen({"--out", path("publisher.key")}).code, 0);
    publishOk({"news", "--from", newsFile(), "--key", path("publisher.key"), "--valid-for", "2d"});
    const std::string sig = root() + "/launcher/news.json.sig";
    const auto first = core::parseSignedStatement(readFile(sig));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->document, "/launcher/news");

    writeFile(path("news.json"), R"({"en": [{"title": "Changed"}]})");
    const RunResult unsigned_ = publish({"news", "--from", path("news.json")});
    EXPECT_EQ(unsigned_.code, 1);
    EXPECT_NE(unsigned_.err.find("launcher/news.json is signed"), std::string::npos)
        << unsigned_.err;
    EXPECT_NE(readFile(root() + "/launcher/news.json").find("Hi"), std::string::npos);

    const std::string news = readFile(root() + "/launcher/news.json");
    publishOk({"resign", "--key", path("publisher.key")});
    const auto renewed = core::parseSignedStatement(readFile(sig));
    ASSERT_TRUE(renewed);
    EXPECT_EQ(readFile(root() + "/launcher/news.json"), news);
    EXPECT_EQ(renewed->sha256, first->sha256);
    EXPECT_GT(renewed->version, first->version) << "a version only grows";
    EXPECT_GT(renewed->expires, first->expires + 20 * 86400) << "30 days by default";

    EXPECT_EQ(publish({"resign"}).code, 1) << "no key given and none named by the tree";
}

}  // namespace
}  // namespace publishtest
