// The gzip copies beside the tree's documents, which nginx sends to clients that accept gzip.
#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "tests/publish/publish_fixture.h"
#include "tests/support/zip_writer.h"
#include "tools/publish/gzip.h"

namespace publishtest {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random());
    return out;
}

// Checked against the gzip program both ways: what we write, it reads; what it writes, we read.
TEST(Gzip, AgreesWithTheGzipProgram) {
    testsupport::TempDir dir;
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "  \"data/things/item " + std::to_string(i) + ".otb\": {\"size\": 1}\n";
    const std::string inputs[] = {"", "a", text, randomBytes(300000, 1)};
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.size());
        const std::string ours = publish::gzipCompress(input);
        ASSERT_FALSE(ours.empty());
        writeFile(dir.file("ours.gz"), ours);
        const testsupport::RunResult read =
            testsupport::runProgram({"/bin/gzip", "-dkf", dir.file("ours.gz")});
        EXPECT_EQ(read.code, 0) << read.err;
        EXPECT_TRUE(readFile(dir.file("ours")) == input);

        writeFile(dir.file("theirs"), input);
        ASSERT_EQ(testsupport::runProgram({"/bin/gzip", "-kf9", dir.file("theirs")}).code, 0);
        const std::optional<std::string> back =
            publish::gzipDecompress(readFile(dir.file("theirs.gz")), input.size());
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == input);
    }
    EXPECT_LT(publish::gzipCompress(text).size(), text.size() / 10);
}

TEST(Gzip, DecompressTakesOnlyOneWholeStreamWithinTheLimit) {
    const std::string text(100000, 'x');
    const std::string gz = publish::gzipCompress(text);
    const struct {
        const char* name;
        std::string gz;
        std::size_t limit;
    } refused[] = {
        {"cut short", gz.substr(0, gz.size() - 4), text.size()},
        {"without its end", gz.substr(0, gz.size() / 2), text.size()},
        {"bytes after it", gz + "x", text.size()},
        {"two streams", gz + gz, 2 * text.size()},
        {"more than the limit", gz, text.size() - 1},
        {"not gzip", text, text.size()},
        {"nothing", "", text.size()},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(publish::gzipDecompress(c.gz, c.limit).has_value()) << c.name;
    EXPECT_TRUE(publish::gzipDecompress(gz, text.size()) == text);
}

class CompressedCopyTest : public PublishTest {
  protected:
    // Every kind of document: rules, a client manifest, the launcher manifest, installer
    // metadata and the news.
    void publishEveryDocument() {
        publishOk({"rules"});
        writeFile(path("client/ZARQBrevane_X11"), "game");
        testsupport::writeZip(path("client/data.zip"), {{"a.txt", "a"}});
        publishOk({"client", "--os", "linux", "--from", path("client")});
        writeFile(path("assets/background.png"), "png");
        publishOk({"launcher-assets", "--from", path("assets")});
        writeFile(path("setup.sh"), "installer");
        publishOk({"installer", "--os", "linux", "--version", "2.0", "--file", path("setup.sh")});
        writeFile(path("news.json"), R"({"en": [{"title": "Hi"}]})");
        publishOk({"news", "--from", path("news.json")});
    }
    std::string doc(const std::string& rel) const { return root() + "/" + rel; }
    bool copyHolds(const std::string& rel) const {
        if (!core::fileExists(doc(rel) + ".gz")) return false;
        const std::string text = readFile(doc(rel));
        return publish::gzipDecompress(readFile(doc(rel) + ".gz"), text.size()) == text;
    }
};

const char* const kDocuments[] = {"launcher/client-data.json", "client/linux/manifest.json",
                                  "launcher/manifest.json", "installer/linux.json",
                                  "launcher/news.json"};

TEST_F(CompressedCopyTest, EveryDocumentGetsOneAndVerifyChecksThem) {
    publishEveryDocument();
    for (const char* rel : kDocuments)
        EXPECT_TRUE(copyHolds(rel)) << rel;
    const testsupport::RunResult ok = publish({"verify"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_NE(ok.out.find("5 compressed copies hold their documents"), std::string::npos) << ok.out;
    EXPECT_EQ(ok.err, "");

    // A copy of other bytes would reach launchers that accept gzip; so would one whose document
    // is gone. One that is missing only costs bytes on the wire.
    writeFile(doc("launcher/news.json.gz"), publish::gzipCompress("{\"en\": []}"));
    std::filesystem::rename(doc("installer/linux.json"), path("linux.json"));
    std::filesystem::remove(doc("launcher/manifest.json.gz"));
    const testsupport::RunResult r = publish({"verify"});
    EXPECT_EQ(r.code, 1);
    for (const std::string expected :
         {"launcher/news.json.gz does not hold the bytes of launcher/news.json",
          "installer/linux.json.gz is left without installer/linux.json",
          "warning: launcher/manifest.json has no compressed copy"}) {
        EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
    }

    // Any command that changes the tree puts them right.
    publishOk({"gc"});
    EXPECT_TRUE(copyHolds("launcher/news.json"));
    EXPECT_TRUE(copyHolds("launcher/manifest.json"));
    EXPECT_FALSE(core::fileExists(doc("installer/linux.json.gz")));
    const testsupport::RunResult after = publish({"verify"});
    EXPECT_EQ(after.code, 0) << after.err;
    EXPECT_EQ(after.err, "");
}

// Read while new versions go out, a copy is the document's bytes or absent: never the previous
// or the next version. Each look reads the document, the copy, and the document again, and
// counts only when the document stayed the same.
TEST_F(CompressedCopyTest, NeverHoldsAnotherVersionThanTheDocument) {
    publishOk({"rules"});
    const std::string filler(200000, 'n');
    std::atomic<bool> done{false};
    std::atomic<int> looks{0}, mixed{0};
    std::thread reader([&] {
        while (!done.load()) {
            std::string before, gz, after;
            if (!core::readTextFile(doc("launcher/news.json"), before)) continue;
            const bool hasCopy = core::readTextFile(doc("launcher/news.json.gz"), gz);
            if (!core::readTextFile(doc("launcher/news.json"), after) || after != before) continue;
            if (!hasCopy) continue;
            ++looks;
            if (publish::gzipDecompress(gz, 1 << 20) != before) ++mixed;
        }
    });
    for (int version = 0; version < 20; ++version) {
        writeFile(path("news.json"), R"({"en": [{"title": ")" + std::to_string(version) +
                                         R"(", "body": ")" + filler + "\"}]}");
        publishOk({"news", "--from", path("news.json")});
    }
    done = true;
    reader.join();
    EXPECT_EQ(mixed.load(), 0) << "of " << looks.load() << " looks";
    EXPECT_GT(looks.load(), 0);
}

}  // namespace
}  // namespace publishtest
