// What the nginx site of brevane-publish answers, and what it refuses.
#include <curl/curl.h>

#include <map>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/ascii_case.h"
#include "tests/support/zip_writer.h"

namespace e2e {
namespace {

// One response as the tests compare it. A status of 0 means that the transfer itself failed, which
// matches none of the expected codes.
struct Answer {
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string contentType;
    std::string body;
    // A missing header and an empty one both give an empty string; name must be in lower case, as
    // onHeader() stores it.
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// libcurl may deliver a body in several pieces, hence the append. Returning anything but the
// number of bytes received would make it abort the transfer.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// libcurl calls this once for each header line, the status line and the closing blank line
// included; those two hold no colon and are passed over. "Cache-Control: no-store\r\n" is stored
// as "cache-control" -> "no-store", and a repeated header keeps its last value.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* out) {
    const std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // With nothing but the line end left, find_last_not_of gives npos, and npos + 1 wraps to
        // 0, so the whole value is erased.
        value.erase(value.find_last_not_of("\r\n") + 1);
        (*static_cast<std::map<std::string, std::string>*>(
            out))[testsupport::asciiLower(line.substr(0, colon))] = value;
    }
    return size * count;
}

// How the client takes compressed answers: acceptRaw is sent as Accept-Encoding and the body
// kept as it came; with decoded, libcurl asks for and decodes what it can.
struct Accept {
    // When this is not empty it wins, and request() does not look at decoded.
    std::string acceptRaw;
    bool decoded = false;
};

// A request exactly as written (no path normalisation on our side), trusting the test CA.
Answer request(const std::string& url, const std::string& ca, const char* method = "GET",
               const Accept& accept = {}) {
    Answer a;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    // Otherwise libcurl would shorten "/launcher/files/../installer/linux.json" to
    // "/launcher/installer/linux.json" before sending, and the traversal cases would test another
    // path.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // Changes only the method word: "POST" and "PUT" go out without a body.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &a.headers);
    curl_slist* headers = nullptr;
    if (!accept.acceptRaw.empty()) {
        // curl_slist_append copies the string, so the temporary may go, but the list itself has to
        // outlive the transfer and is freed after the handle.
        headers = curl_slist_append(headers, ("Accept-Encoding: " + accept.acceptRaw).c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    } else if (accept.decoded) {
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    }
    // A 404 or 405 still counts as CURLE_OK, since libcurl is not told to fail on HTTP errors;
    // their status is read here like that of a 200.
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
        char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        // The string belongs to the curl handle and is null when the answer had no Content-Type,
        // so it is copied before the cleanup.
        if (type) a.contentType = type;
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    return a;
}

class NginxSiteTest : public E2eTest {
  protected:
    // A client with a data.zip entry, an installer, the news and a launcher asset.
    void publishEveryDocument() {
        // A failed ASSERT in this helper ends the helper, not the test that called it. The names
        // with a space and with non-ASCII letters make the requests depend on percent-encoding.
        ClientVersion client;
        client.loose[kGameExe] = "game";
        client.entries["maps/Łódź.otbm"] = "map";
        publishClient(client);
        const std::string installer = work_.file("setup 2.0.sh");
        testsupport::writeFile(installer, "installer");
        ASSERT_TRUE(
            publishOk({"installer", "--os", "linux", "--version", "2.0", "--file", installer}));
        testsupport::writeFile(work_.file("news.json"), R"({"en": [{"title": "Hi"}]})");
        ASSERT_TRUE(publishOk({"news", "--from", work_.file("news.json")}));
        testsupport::writeFile(work_.file("assets/background.png"), "png");
        ASSERT_TRUE(publishOk({"launcher-assets", "--from", work_.file("assets")}));
    }
};

TEST_F(NginxSiteTest, AnswersLaunchersAndNothingElse) {
    publishEveryDocument();
    startServer();

    const std::string map = testsupport::sha256Hex("map");
    // The first two digits of the digest name its folder in the store; the cases use it to ask for
    // stored objects directly, which must give 404.
    const std::string shard = map.substr(0, 2);
    const std::string upper = testsupport::asciiUpper(map);
    const std::string noStore = "no-store";
    const std::string forever = "public, max-age=31536000, immutable";
    struct Case {
        std::string path;
        long status;
        std::string cacheControl;  // checked when the answer is 200
        std::string body;          // checked when not empty
    };
    // The digest alone selects a client file: "any/other/name" with the right hash gives the same
    // bytes. Wrong hashes each break one rule: upper case, 63 digits, 65 digits, or "../../" plus
    // the last 58 digits, which has the right length of 64 but the wrong characters. Paths that
    // mirror the folders of the server root must give 404 as well.
    const std::vector<Case> cases = {
        {"/client/manifest.json?os=linux", 200, noStore, ""},
        {"/client/manifest.json?os=windows", 404, "", ""},  // not published
        {"/client/manifest.json?os=../linux", 404, "", ""},
        {"/client/manifest.json?os=linux/../linux", 404, "", ""},
        {"/client/manifest.json?os=linux%2F..%2F..", 404, "", ""},
        {"/client/manifest.json", 404, "", ""},
        {"/client/files/maps/%C5%81%C3%B3d%C5%BA.otbm?hash=" + map, 200, forever, "map"},
        {"/client/files/any/other/name?hash=" + map, 200, forever, "map"},
        {"/client/files/maps/x?hash=" + upper, 404, "", ""},
        {"/client/files/maps/x?hash=" + map.substr(0, 63), 404, "", ""},
        {"/client/files/maps/x?hash=" + map + "0", 404, "", ""},
        {"/client/files/maps/x?hash=../../" + map.substr(6), 404, "", ""},
        {"/client/files/maps/x", 404, "", ""},
        {"/launcher/files/background.png?hash=" + testsupport::sha256Hex("png"), 200, forever,
         "png"},
        {"/launcher/files/setup%202.0.sh", 200, noStore, "installer"},
        {"/launcher/files/../installer/linux.json", 404, "", ""},
        {"/launcher/files/sub/setup%202.0.sh", 404, "", ""},
        {"/launcher/files/nothing.sh", 404, "", ""},
        {"/installer?os=linux&meta=1", 200, noStore, ""},
        {"/installer?os=linux", 404, "", ""},
        {"/installer?os=linux.json&meta=1", 404, "", ""},
        {"/launcher/news", 200, noStore, R"({"en": [{"title": "Hi"}]})"},
        {"/launcher/manifest.json", 200, noStore, ""},
        {"/launcher/client-data.json", 200, noStore, ""},
        {"/launcher/news.json", 404, "", ""},
        {"/store/" + shard + "/" + map, 404, "", ""},
        {"/.brevane/object/" + shard + "/" + map, 404, "", ""},
        {"/client/linux/manifest.json", 404, "", ""},
        {"/installer/linux.json", 404, "", ""},
        {"/history/", 404, "", ""},
        {"/.lock", 404, "", ""},
        {"/", 404, "", ""},
    };
    for (const Case& c : cases) {
        const Answer a = request(server().url() + c.path, pki_.caPath());
        EXPECT_EQ(a.status, c.status) << c.path;
        // Refusals are compared by status alone; their headers and body are left open.
        if (c.status != 200) continue;
        EXPECT_EQ(a.header("cache-control"), c.cacheControl) << c.path;
        if (!c.body.empty()) {
            EXPECT_EQ(a.body, c.body) << c.path;
        }
    }
    EXPECT_EQ(request(server().url() + "/launcher/news", pki_.caPath()).contentType,
              "application/json");
    // The same URL answers GET with 200, so the 405 comes from the method and not from the path.
    EXPECT_EQ(request(server().url() + "/launcher/news", pki_.caPath(), "POST").status, 405);
    EXPECT_EQ(request(server().url() + "/launcher/news", pki_.caPath(), "PUT").status, 405);
}

TEST_F(NginxSiteTest, AnswersSignaturesBesideTheirDocumentsOnly) {
    // The key has to exist before the documents are published for them to be signed as they go
    // out.
    ASSERT_EQ(
        runPublish({"keygen", "--out", work_.file("publisher.key"), "--root", serverRoot()}).code,
        0);
    publishEveryDocument();
    ASSERT_TRUE(publishOk({"resign"}));  // the rules of SetUp went out unsigned
    startServer();

    // The refused paths cover an unpublished system, a traversal, missing parameters, the files'
    // own paths in the server root, the signing key, and an installer, which has no signature to
    // fetch.
    const struct {
        std::string path;
        long status;
        std::string document;  // named by the signature served
    } cases[] = {
        {"/client/manifest.json.sig?os=linux", 200, "/client/manifest.json?os=linux"},
        {"/installer.sig?os=linux&meta=1", 200, "/installer?os=linux&meta=1"},
        {"/launcher/client-data.json.sig", 200, "/launcher/client-data.json"},
        {"/launcher/manifest.json.sig", 200, "/launcher/manifest.json"},
        {"/launcher/news.sig", 200, "/launcher/news"},
        {"/client/manifest.json.sig?os=windows", 404, ""},
        {"/client/manifest.json.sig?os=../linux", 404, ""},
        {"/client/manifest.json.sig", 404, ""},
        {"/installer.sig?os=linux", 404, ""},
        {"/launcher/news.json.sig", 404, ""},
        {"/client/linux/manifest.json.sig", 404, ""},
        {"/installer/linux.json.sig", 404, ""},
        {"/signing-key", 404, ""},
        {"/launcher/files/setup%202.0.sh.sig", 404, ""},
    };
    for (const auto& c : cases) {
        const Answer a = request(server().url() + c.path, pki_.caPath());
        EXPECT_EQ(a.status, c.status) << c.path;
        if (c.status != 200) continue;
        EXPECT_EQ(a.header("cache-control"), "no-store") << c.path;
        EXPECT_EQ(a.contentType, "text/plain") << c.path;
        // The newlines on both sides make this match a whole line, so a signature naming a longer
        // path, or one for another system, does not pass.
        EXPECT_NE(a.body.find("\ndocument " + c.document + "\n"), std::string::npos) << c.path;
    }
}

// Each document goes out compressed to clients that accept brotli or gzip, as the publisher's copy
// beside it (brotli's when both are accepted), and as it is to the others; signatures always as
// they are.
TEST_F(NginxSiteTest, SendsDocumentsCompressedToClientsThatAcceptThem) {
    ASSERT_EQ(
        runPublish({"keygen", "--out", work_.file("publisher.key"), "--root", serverRoot()}).code,
        0);
    publishEveryDocument();
    ASSERT_TRUE(publishOk({"resign"}));
    startServer();

    // path is what a client asks for, file is the document below the server root, whose copies add
    // ".br" or ".gz", and signature is the URL of its signature.
    const struct {
        std::string path;
        std::string file;
        std::string signature;
    } documents[] = {
        {"/client/manifest.json?os=linux", "client/linux/manifest.json",
         "/client/manifest.json.sig?os=linux"},
        {"/installer?os=linux&meta=1", "installer/linux.json", "/installer.sig?os=linux&meta=1"},
        {"/launcher/client-data.json", "launcher/client-data.json",
         "/launcher/client-data.json.sig"},
        {"/launcher/manifest.json", "launcher/manifest.json", "/launcher/manifest.json.sig"},
        {"/launcher/news", "launcher/news.json", "/launcher/news.sig"},
    };
    for (const auto& d : documents) {
        const std::string url = server().url() + d.path;
        const std::string plain = testsupport::readFile(serverRoot() + "/" + d.file);
        // The last row accepts both forms and expects "br", so the choice does not follow the
        // order in which the client lists them.
        const struct {
            const char* accepted;
            const char* encoding;
        } encodings[] = {{"gzip", "gzip"}, {"br", "br"}, {"gzip, deflate, br", "br"}};
        for (const auto& e : encodings) {
            SCOPED_TRACE(e.accepted);
            // A hand-written Accept-Encoding leaves libcurl's decoding off, so the body stays
            // compressed and can be compared byte for byte with the copy on disk.
            const Answer raw = request(url, pki_.caPath(), "GET", {e.accepted});
            EXPECT_EQ(raw.status, 200) << d.path;
            EXPECT_EQ(raw.header("content-encoding"), e.encoding) << d.path;
            // Tells caches that the answer depends on Accept-Encoding, so that a compressed copy
            // is not handed to a client that cannot read it.
            EXPECT_EQ(raw.header("vary"), "Accept-Encoding") << d.path;
            EXPECT_EQ(raw.header("cache-control"), "no-store") << d.path;
            EXPECT_EQ(raw.contentType, "application/json") << d.path;
            const std::string copy = d.file + (std::string(e.encoding) == "br" ? ".br" : ".gz");
            EXPECT_EQ(raw.body, testsupport::readFile(serverRoot() + "/" + copy)) << d.path;
        }
        // Comparing the decoded body with the plain file shows that the compressed copy holds the
        // current document; one left over from before the resign would differ.
        EXPECT_EQ(request(url, pki_.caPath(), "GET", {"", true}).body, plain) << d.path;

        // Without either Accept setting libcurl sends no Accept-Encoding at all, which stands for
        // a client that knows no compression.
        const Answer asIs = request(url, pki_.caPath());
        EXPECT_EQ(asIs.status, 200) << d.path;
        EXPECT_EQ(asIs.header("content-encoding"), "") << d.path;
        EXPECT_EQ(asIs.body, plain) << d.path;

        // Asks with both encodings accepted, so the missing Content-Encoding shows that signatures
        // are never compressed, not that the client declined.
        const Answer sig =
            request(server().url() + d.signature, pki_.caPath(), "GET", {"gzip, br"});
        EXPECT_EQ(sig.status, 200) << d.signature;
        EXPECT_EQ(sig.header("content-encoding"), "") << d.signature;
    }
}

// brevane-cli takes the manifest compressed (in the smallest form) and installs from it.
TEST_F(NginxSiteTest, TheLauncherFetchesTheManifestCompressed) {
    ClientVersion client;
    client.loose[kGameExe] = "game";
    // 200 similar names give a manifest long and repetitive enough for its brotli and gzip copies
    // to differ in size, which the last check relies on.
    for (int i = 0; i < 200; ++i) {
        client.entries["things/creatures/creature " + std::to_string(i) + ".otb"] =
            "creature " + std::to_string(i);
    }
    publishClient(client);
    startServer();

    const RunResult r = cli().run({"update"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    expectInstalled(client);
    const std::string manifest = serverRoot() + "/client/linux/manifest.json";
    // The text includes "?os=linux" right after ".json", so requests for
    // "manifest.json.sig?os=linux" are not counted.
    const std::vector<AccessLine> fetched = server().requests("/client/manifest.json?os=linux");
    // With no request logged, the loop below would pass without checking anything.
    ASSERT_FALSE(fetched.empty());
    for (const AccessLine& a : fetched) {
        EXPECT_EQ(a.status, 200);
        // The log counts body bytes as sent, so a size equal to the ".br" file identifies the copy
        // served. Being smaller than ".gz" as well rules out that both copies have the same size.
        EXPECT_EQ(a.bytes, core::fileSizeOrZero(manifest + ".br"));
        EXPECT_LT(a.bytes, core::fileSizeOrZero(manifest + ".gz"));
    }
}

}  // namespace
}  // namespace e2e
