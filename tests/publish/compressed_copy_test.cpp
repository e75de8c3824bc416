// The compressed copies beside the tree's documents, which nginx sends to clients that accept
// their encodings.
#include <atomic>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "tests/publish/publish_fixture.h"
#include "tests/support/zip_writer.h"
#include "tools/publish/encodings.h"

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

// Each encoding's program: how it reads a copy of ours and how it makes one.
struct Program {
    const char* encoding;
    std::vector<std::string> decompress;  // the file to read follows
    std::vector<std::string> compress;    // the file to compress follows; writes <file><suffix>
};

const publish::Encoding& encodingNamed(const std::string& name) {
    for (const publish::Encoding& e : publish::documentEncodings()) {
        if (e.name == name) return e;
    }
    throw std::runtime_error("no encoding " + name);
}

// Checked against each encoding's own program both ways: what we write, it reads; what it
// writes, we read.
TEST(Encodings, AgreeWithTheirPrograms) {
    const Program programs[] = {
        {"gzip", {"/bin/gzip", "-dkf"}, {"/bin/gzip", "-kf9"}},
        {"br", {"/usr/bin/brotli", "-dkf"}, {"/usr/bin/brotli", "-kf"}},
    };
    ASSERT_EQ(std::size(programs), publish::documentEncodings().size());
    testsupport::TempDir dir;
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "  \"data/things/item " + std::to_string(i) + ".otb\": {\"size\": 1}\n";
    const std::string inputs[] = {"", "a", text, randomBytes(300000, 1)};
    for (const Program& program : programs) {
        const publish::Encoding& encoding = encodingNamed(program.encoding);
        for (const std::string& input : inputs) {
            SCOPED_TRACE(std::string(encoding.name) + " of " + std::to_string(input.size()));
            const std::string ours = encoding.compress(input);
            ASSERT_FALSE(ours.empty());
            writeFile(dir.file(std::string("ours") + encoding.suffix), ours);
            std::vector<std::string> argv = program.decompress;
            argv.push_back(dir.file(std::string("ours") + encoding.suffix));
            const testsupport::RunResult read = testsupport::runProgram(argv);
            EXPECT_EQ(read.code, 0) << read.err;
            EXPECT_TRUE(readFile(dir.file("ours")) == input);

            writeFile(dir.file("theirs"), input);
            argv = program.compress;
            argv.push_back(dir.file("theirs"));
            ASSERT_EQ(testsupport::runProgram(argv).code, 0);
            const std::optional<std::string> back = encoding.decompress(
                readFile(dir.file(std::string("theirs") + encoding.suffix)), input.size());
            ASSERT_TRUE(back.has_value());
            EXPECT_TRUE(*back == input);
        }
        EXPECT_LT(encoding.compress(text).size(), text.size() / 10) << encoding.name;
    }
}

TEST(Encodings, DecompressTakesOnlyOneWholeStreamWithinTheLimit) {
    const std::string text(100000, 'x');
    for (const publish::Encoding& encoding : publish::documentEncodings()) {
        const std::string packed = encoding.compress(text);
        const struct {
            const char* name;
            std::string packed;
            std::size_t limit;
        } refused[] = {
            {"cut short", packed.substr(0, packed.size() - 4), text.size()},
            {"without its end", packed.substr(0, packed.size() / 2), text.size()},
            {"bytes after it", packed + "x", text.size()},
            {"two streams", packed + packed, 2 * text.size()},
            {"more than the limit", packed, text.size() - 1},
            {"not compressed", text, text.size()},
            {"nothing", "", text.size()},
        };
        for (const auto& c : refused) {
            EXPECT_FALSE(encoding.decompress(c.packed, c.limit).has_value())
                << encoding.name << ": " << c.name;
        }
        EXPECT_TRUE(encoding.decompress(packed, text.size()) == text) << encoding.name;
    }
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
    // Whether every copy of rel holds it.
    bool copiesHold(const std::string& rel) const {
        const std::string text = readFile(doc(rel));
        for (const publish::Encoding& e : publish::documentEncodings()) {
            if (!core::fileExists(doc(rel) + e.suffix) ||
                e.decompress(readFile(doc(rel) + e.suffix), text.size()) != text) {
                return false;
            }
        }
        return true;
    }
};

const char* const kDocuments[] = {"launcher/client-data.json", "client/linux/manifest.json",
                                  "launcher/manifest.json", "installer/linux.json",
                                  "launcher/news.json"};

TEST_F(CompressedCopyTest, EveryDocumentGetsOneAndVerifyChecksThem) {
    publishEveryDocument();
    for (const char* rel : kDocuments)
        EXPECT_TRUE(copiesHold(rel)) << rel;
    const testsupport::RunResult ok = publish({"verify"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_NE(ok.out.find("10 compressed copies hold their documents"), std::string::npos)
        << ok.out;
    EXPECT_EQ(ok.err, "");

    // A copy of other bytes would reach launchers that accept its encoding; so would one whose
    // document is gone. One that is missing only costs bytes on the wire.
    writeFile(doc("launcher/news.json.gz"), encodingNamed("gzip").compress("{\"en\": []}"));
    std::filesystem::rename(doc("installer/linux.json"), path("linux.json"));
    std::filesystem::remove(doc("launcher/manifest.json.br"));
    const testsupport::RunResult r = publish({"verify"});
    EXPECT_EQ(r.code, 1);
    for (const std::string expected :
         {"launcher/news.json.gz does not hold the bytes of launcher/news.json",
          "installer/linux.json.gz is left without installer/linux.json",
          "installer/linux.json.br is left without installer/linux.json",
          "warning: launcher/manifest.json has no br copy"}) {
        EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
    }

    // Any command that changes the tree puts them right.
    publishOk({"gc"});
    EXPECT_TRUE(copiesHold("launcher/news.json"));
    EXPECT_TRUE(copiesHold("launcher/manifest.json"));
    EXPECT_FALSE(core::fileExists(doc("installer/linux.json.gz")));
    EXPECT_FALSE(core::fileExists(doc("installer/linux.json.br")));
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
            for (const publish::Encoding& e : publish::documentEncodings()) {
                std::string before, copy, after;
                if (!core::readTextFile(doc("launcher/news.json"), before)) continue;
                const bool hasCopy = core::readTextFile(doc("launcher/news.json") + e.suffix, copy);
                if (!core::readTextFile(doc("launcher/news.json"), after) || after != before)
                    continue;
                if (!hasCopy) continue;
                ++looks;
                if (e.decompress(copy, 1 << 20) != before) ++mixed;
            }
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
