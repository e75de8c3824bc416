/*
 * Drives the HTTP client against a local HTTPS server that can be told to fail, redirect, stall,
 * trickle or cut a body short. Tests set up a path and its fault, make the request, then compare
 * three views of it: the result, the requests the server saw and the log lines. The request count
 * is what proves that something was refused before it was sent. GETs report failure by exception,
 * or through tryHttpGet by an empty optional and a log line; downloads return false and may leave
 * a partial or empty file. The last tests check pure helpers for URLs, ranges and error texts
 * without a server.
 */
#include "core/http_client.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/https_server.h"
#include "tests/support/wine.h"
#include "tests/support/zip_writer.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Tests look for this at the very end of a message, so nothing may follow it, not even an HTTP
// status.
constexpr const char* kTlsHint =
    " (TLS handshake failed - on Windows 7 ensure TLS 1.2 is enabled and the system is up to "
    "date)";

class HttpClientTest : public HttpsServerTest {
  protected:
    TempDir dir_;

    // Returns the message of a GET that is expected to fail. A GET that succeeds fails the test
    // here, and the empty string lets the caller carry on.
    std::string getError(const std::string& url, const core::CancelFn& cancel = {}) {
        try {
            core::httpGet(url, 10, cancel);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        ADD_FAILURE() << "GET " << url << " did not fail";
        return {};
    }
};

bool endsWith(const std::string& s, const std::string& tail) {
    // The size is compared first: with a shorter s the subtraction would wrap around and compare
    // would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(HttpClientTest, GetSendsUserAgentAndNoStore) {
    server_.serve("/launcher/news", "{\"en\":[]}", "application/json");
    EXPECT_EQ(core::httpGet(server_.url("/launcher/news"), 10, {}), "{\"en\":[]}");
    auto seen = server_.requests("/launcher/news");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].userAgent, "BrevaneLauncher/2.0");
    EXPECT_EQ(seen[0].cacheControl, "no-store");
}

TEST_F(HttpClientTest, DownloadSendsNoStoreOnlyWhenAsked) {
    server_.serve("/f", "abc");
    for (bool noStore : {false, true}) {
        // Drops the request of the previous pass, so that the count of one below refers to this
        // transfer.
        server_.clearRequests();
        core::DownloadOptions options;
        options.noStore = noStore;
        ASSERT_TRUE(core::downloadToFile(server_.url("/f"), dir_.file("f"), options));
        auto seen = server_.requests("/f");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].userAgent, "BrevaneLauncher/2.0");
        EXPECT_EQ(seen[0].cacheControl, noStore ? "no-store" : "") << "noStore=" << noStore;
    }
}

TEST_F(HttpClientTest, NotFoundIsLoggedWithStatusAndYieldsNothing) {
    LogTail log;
    // Nothing is served at this path, so the server answers 404.
    const std::string url = server_.url("/client/manifest.json?os=linux");
    EXPECT_FALSE(core::tryHttpGet(url, 10, {}).has_value());
    auto lines = log.matching("GET " + url + " failed: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[WARN]"), std::string::npos) << lines[0];
    EXPECT_TRUE(endsWith(lines[0], " (HTTP 404)")) << lines[0];
}

TEST_F(HttpClientTest, ServerErrorStatusFailsDownloadWithoutStatusInMessage) {
    server_.serve("/f", "body");
    Fault fault;
    fault.status = 500;
    server_.setFault("/f", fault);
    LogTail log;
    EXPECT_FALSE(core::downloadToFile(server_.url("/f"), dir_.file("f"), {}));
    auto lines = log.matching("download failed: " + dir_.file("f") + " - ");
    ASSERT_EQ(lines.size(), 1u);
    // Unlike a failed GET, a failed download does not put the status into its message.
    EXPECT_EQ(lines[0].find("(HTTP"), std::string::npos) << lines[0];
    // The target is created before the answer is known, so after a failure it exists but is empty.
    EXPECT_EQ(fs::file_size(dir_.file("f")), 0u) << "no error body is delivered";
}

TEST_F(HttpClientTest, FollowsHttpsRedirects) {
    server_.serve("/new", "moved here");
    // Both forms of redirect target are covered: a bare path, resolved against the first URL, and
    // a full URL.
    server_.redirect("/old", "/new");
    server_.redirect("/absolute", server_.url("/new"), 301);
    EXPECT_EQ(core::httpGet(server_.url("/old"), 10, {}), "moved here");
    EXPECT_EQ(core::httpGet(server_.url("/absolute"), 10, {}), "moved here");
}

TEST_F(HttpClientTest, RedirectToPlainHttpIsRefused) {
    TestServer plain;
    plain.serve("/x", "insecure");
    server_.redirect("/r", plain.url("/x"));
    EXPECT_NE(getError(server_.url("/r")).find("GET " + server_.url("/r") + " failed: "),
              std::string::npos);
    EXPECT_FALSE(core::downloadToFile(server_.url("/r"), dir_.file("x"), {}));
    EXPECT_EQ(plain.requestCount("/x"), 0u);
    // One request from the GET and one from the download: both reached the redirect, and neither
    // went on to the plain server.
    EXPECT_EQ(server_.requestCount("/r"), 2u);
}

TEST_F(HttpClientTest, PlainHttpUrlIsNeverRequested) {
    TestServer plain;
    plain.serve("/x", "insecure");
    // The message does not matter here; getError itself reports a GET that succeeds.
    getError(plain.url("/x"));
    EXPECT_FALSE(core::downloadToFile(plain.url("/x"), dir_.file("x"), {}));
    EXPECT_EQ(plain.requests().size(), 0u);
}

TEST_F(HttpClientTest, RedirectLoopIsBounded) {
    server_.redirect("/loop", "/loop");
    const std::string error = getError(server_.url("/loop"));
    EXPECT_NE(error.find("redirect"), std::string::npos) << error;
    EXPECT_EQ(server_.requestCount("/loop"), 31u) << "the first request and 30 redirects";
}

TEST_F(HttpClientTest, InMemoryBodyIsCappedAtEightMebibytes) {
    // The cap is inclusive: a body of exactly kMaxBodyBytes arrives, and one more byte makes the
    // GET fail.
    const std::string exact(core::kMaxBodyBytes, 'a');
    server_.serve("/exact", exact);
    server_.serve("/over", exact + "b");
    EXPECT_EQ(core::httpGet(server_.url("/exact"), 30, {}).size(), core::kMaxBodyBytes);
    LogTail log;
    EXPECT_FALSE(core::tryHttpGet(server_.url("/over"), 30, {}).has_value());
    EXPECT_EQ(log.count("GET " + server_.url("/over") + " failed: "), 1u);
}

// Documents come compressed when the server packs them; the cap holds for what they unpack to,
// however much smaller they travel.
TEST_F(HttpClientTest, CompressedBodiesComeWholeUpToTheCap) {
    std::string digests;  // packs to about half: what a client manifest holds most of
    // Each round hashes the current length, so the entries differ and pack poorly. An entry is 64
    // digits, two quotes and a comma, 67 bytes, so the loop ends after 4478 entries with 300026
    // bytes.
    while (digests.size() < 300000)
        digests += "\"" + sha256Hex(std::to_string(digests.size())) + "\",";
    struct Case {
        const char* name;
        std::string body;
        bool fits;
    };
    // Repeated letters pack to a tiny fraction, so the last body travels far below the cap and
    // must still be refused for its unpacked size.
    const Case cases[] = {
        {"digests", digests, true},
        {"a thousandth", std::string(3000000, 'x'), true},
        {"at the cap", std::string(core::kMaxBodyBytes, 'x'), true},
        {"past the cap", std::string(core::kMaxBodyBytes + 1, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.serve("/doc", c.body, "application/json");
        server_.clearRequests();
        const std::optional<std::string> body = core::tryHttpGet(server_.url("/doc"), 30, {});
        if (c.fits) {
            ASSERT_TRUE(body.has_value());
            // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
            EXPECT_TRUE(*body == c.body);
        } else {
            EXPECT_FALSE(body.has_value());
        }
    }
}

TEST_F(HttpClientTest, UntrustedCertificateFailsWithTlsHint) {
    // The client now trusts a different authority from the one behind the server's certificate, so
    // the handshake has to fail.
    ScopedCaBundle wrongCa(pki_.otherCaPath());
    server_.serve("/f", "secret");
    const std::string error = getError(server_.url("/f"));
    EXPECT_TRUE(endsWith(error, kTlsHint)) << error;

    LogTail log;
    EXPECT_FALSE(core::downloadToFile(server_.url("/f"), dir_.file("f"), {}));
    auto lines = log.matching("download failed: " + dir_.file("f") + " - ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(endsWith(lines[0], kTlsHint)) << lines[0];
    // The handshake fails before a request can be sent, so the server has seen none.
    EXPECT_EQ(server_.requestCount("/f"), 0u);
}

TEST_F(HttpClientTest, DownloadStopsAtTheChunkThatCrossesMaxBytes) {
    const std::string body(200000, 'z');
    server_.serve("/big", body);
    // A limit of 0 means no limit. The body has 200000 bytes: a limit of exactly that passes, and
    // one byte less fails.
    struct Case {
        std::int64_t maxBytes;
        bool ok;
    } cases[] = {{0, true}, {200000, true}, {199999, false}, {1000, false}};
    for (const Case& c : cases) {
        core::DownloadOptions options;
        options.maxBytes = c.maxBytes;
        const std::string path = dir_.file("big" + std::to_string(c.maxBytes));
        EXPECT_EQ(core::downloadToFile(server_.url("/big"), path, options), c.ok) << c.maxBytes;
        if (c.ok) {
            EXPECT_EQ(readFile(path), body);
        } else {
            // The chunk that would cross the limit is not written, so the file stays within it and
            // may even be empty when the first chunk is already too large.
            EXPECT_LE(static_cast<std::int64_t>(fs::file_size(path)), c.maxBytes);
        }
    }
}

TEST_F(HttpClientTest, BodyCutShortFails) {
    server_.serve("/cut", std::string(100000, 'c'));
    Fault fault;
    // The server stops after 5000 of 100000 bytes. The short body must count as a failure, not as
    // a smaller file.
    fault.cutAfter = 5000;
    server_.setFault("/cut", fault);
    LogTail log;
    EXPECT_FALSE(core::downloadToFile(server_.url("/cut"), dir_.file("cut"), {}));
    EXPECT_EQ(log.count("download failed: " + dir_.file("cut")), 1u);
    EXPECT_THROW(core::httpGet(server_.url("/cut"), 10, {}), std::runtime_error);
}

TEST_F(HttpClientTest, ProgressReportsBytesAndTotal) {
    const std::string body(300000, 'p');
    server_.serve("/p", body);
    // Starting below any real count lets the first report pass the order check, and a callback
    // that never ran would leave -1 behind.
    std::int64_t lastNow = -1, lastTotal = -1;
    bool monotonic = true;
    core::DownloadOptions options;
    options.onProgress = [&](std::int64_t now, std::int64_t total) {
        if (now < lastNow) monotonic = false;
        lastNow = now;
        lastTotal = total;
    };
    ASSERT_TRUE(core::downloadToFile(server_.url("/p"), dir_.file("p"), options));
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(lastNow, 300000);
    EXPECT_EQ(lastTotal, 300000);
}

TEST_F(HttpClientTest, CancelledGetEndsPromptlyAndIsNotLogged) {
    server_.serve("/slow", std::string(10000, 's'));
    Fault fault;
    // After 10 bytes the server goes quiet, so within the time allowed below only the cancel
    // function can end the GET; its own timeout is 30 seconds.
    fault.stallAfter = 10;
    server_.setFault("/slow", fault);
    const auto start = Clock::now();
    auto cancelAfter = [&] { return Clock::now() - start > std::chrono::milliseconds(200); };
    LogTail log;
    EXPECT_FALSE(core::tryHttpGet(server_.url("/slow"), 30, cancelAfter).has_value());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    // Stopping at the caller's wish is not an error, so no line mentions the URL.
    EXPECT_EQ(log.count("/slow"), 0u);

    core::DownloadOptions options;
    // The time still counts from the start of the test. If the GET above took longer than 400 ms
    // to end, this download is cancelled at its first check.
    options.shouldCancel = [&] { return Clock::now() - start > std::chrono::milliseconds(400); };
    EXPECT_FALSE(core::downloadToFile(server_.url("/slow"), dir_.file("slow"), options));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HttpClientTest, StalledDownloadIsAbortedAfterStallSeconds) {
    if (underWine()) GTEST_SKIP() << "under Wine the stalled transfer ends within 0.3 s";
    server_.serve("/stall", std::string(10000, 's'));
    Fault fault;
    // Headers, then nothing. (libcurl averages its speed over a few seconds, so a stall after
    // some bytes takes longer to notice; the verified download watches that case itself.)
    fault.stallAfter = 0;
    server_.setFault("/stall", fault);
    core::DownloadOptions options;
    options.stallSeconds = 1;
    const auto start = Clock::now();
    EXPECT_FALSE(core::downloadToFile(server_.url("/stall"), dir_.file("stall"), options));
    const auto took = Clock::now() - start;
    // The lower bound shows that the client waited for the stall instead of failing at once; it
    // lies a little under one second to allow for timer slack.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(5));
}

// A file trickled at 2 bytes a second once never failed: the stall rule only tripped below one
// byte a second. Far too slow to ever finish counts as stalled now.
TEST_F(HttpClientTest, TrickleFarBelowTheStallSpeedIsAborted) {
    server_.serve("/trickle", std::string(64, 't'));
    Fault fault;
    // Two bytes a second would need 32 seconds for the 64 bytes. Data keeps arriving, so a rule
    // that waits for complete silence would not end this.
    fault.trickleDelayMs = 1000;
    fault.trickleChunk = 2;
    server_.setFault("/trickle", fault);
    core::DownloadOptions options;
    options.stallSeconds = 1;
    const std::string path = dir_.file("trickle");
    EXPECT_FALSE(core::downloadToFile(server_.url("/trickle"), path, options));
    EXPECT_LT(fs::file_size(path), 64u);
}

TEST_F(HttpClientTest, SessionReusesItsConnection) {
    // Each file has its own letter, so a body delivered to the wrong transfer would show.
    for (int i = 0; i < 4; ++i)
        server_.serve("/f" + std::to_string(i), std::string(5000, 'a' + i));
    core::HttpSession session;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "f" + std::to_string(i);
        core::DownloadOptions options;
        options.noStore = i % 2 == 1;  // options of one transfer must not leak into the next
        ASSERT_TRUE(
            core::downloadToFile(session, server_.url("/" + name), dir_.file(name), options));
        EXPECT_EQ(readFile(dir_.file(name)), std::string(5000, 'a' + i));
    }
    auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // The client's port stays the same only while the connection does, so equal ports mean
        // that the session reused it.
        EXPECT_EQ(seen[i].remotePort, seen[0].remotePort) << "request " << i;
        EXPECT_EQ(seen[i].cacheControl, i % 2 == 1 ? "no-store" : "") << "request " << i;
    }
}

TEST_F(HttpClientTest, UnwritableTargetFailsSilently) {
    server_.serve("/f", "x");
    LogTail log;
    // The parent folder is missing and the download does not create it. The target is opened
    // before anything is sent, so the server sees no request.
    EXPECT_FALSE(core::downloadToFile(server_.url("/f"), dir_.file("missing/dir/f"), {}));
    EXPECT_EQ(server_.requestCount("/f"), 0u);
    EXPECT_TRUE(log.lines().empty());
}

TEST(UrlEncodePath, EncodesEverythingButUnreservedAndSlash) {
    // Encoding works byte by byte: a two-byte letter becomes two escapes, and a lone \xC4 is
    // accepted although it is not valid UTF-8. A percent sign is escaped as well, so a path that
    // is already encoded must not be passed in again.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"data/maps/a b+c.map", "data/maps/a%20b%2Bc.map"},
        {"\xC4", "%C4"},
        {"Az09-._~/", "Az09-._~/"},
        {"%?#&=\\", "%25%3F%23%26%3D%5C"},
        {"z\xC3\xB3\xC5\x82w.txt", "z%C3%B3%C5%82w.txt"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::urlEncodePath(c.in), c.out) << c.in;
}

TEST(FileUrl, AppendsEncodedPathAndRawDigest) {
    // The digest goes into the query as it stands, so it must not hold characters that would need
    // encoding. The slash between base and path is added here, so the base comes without one.
    const std::string d(64, 'f');
    EXPECT_EQ(core::fileUrl("https://u.example/client/files", "x/y.dll", d),
              "https://u.example/client/files/x/y.dll?hash=" + d);
    EXPECT_EQ(core::fileUrl("https://u", "a b.dll", "ab"), "https://u/a%20b.dll?hash=ab");
}

// Only an answer for exactly the bytes asked for is appended to a part; anything else starts the
// file over.
TEST(ContinuesAt, TakesOnlyTheAskedStartAndTheExpectedTotal) {
    // With a start of 100 and a total of 200 the last byte must be 199: 200 lies past the end and
    // 99 before the start. A total of "*" or an expected size of 0 leaves the total unchecked. The
    // unit ignores letter case, while trailing text, a missing total and a number too large for 64
    // bits are refused.
    struct Case {
        const char* contentRange;
        std::int64_t from, expectedSize;
        bool takes;
    } cases[] = {
        {"bytes 100-199/200", 100, 200, true},
        {"BYTES 100-199/200", 100, 200, true},
        {"bytes 100-199/*", 100, 200, true},
        {"bytes 100-199/200", 100, 0, true},
        {"bytes 0-199/200", 100, 200, false},
        {"bytes 101-199/200", 100, 200, false},
        {"bytes 100-199/201", 100, 200, false},
        {"bytes 100-200/200", 100, 200, false},
        {"bytes 100-99/200", 100, 200, false},
        {"bytes */200", 100, 200, false},
        {"bytes 100-199", 100, 200, false},
        {"bytes 100-199/200 x", 100, 200, false},
        {"items 100-199/200", 100, 200, false},
        {"bytes 100-99999999999999999999/*", 100, 200, false},
        {"", 100, 200, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::continuesAt(c.contentRange, c.from, c.expectedSize), c.takes)
            << c.contentRange << " from " << c.from << " of " << c.expectedSize;
    }
}

TEST(ComposeCurlError, AddsTlsHintOnlyForTlsFailures) {
    // For these codes the hint has to end the message even though a status suffix is passed in;
    // for the codes below the suffix comes last.
    for (int code : {35, 59, 60, 64}) {
        EXPECT_TRUE(endsWith(core::composeCurlError("p: ", code, " (HTTP 0)"), kTlsHint)) << code;
    }
    for (int code : {6, 7, 22, 28, 42}) {
        const std::string text = core::composeCurlError("p: ", code, " (HTTP 404)");
        EXPECT_TRUE(endsWith(text, " (HTTP 404)")) << code;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("p: ", 0), 0u);
    }
}

// Windows relies on the system's certificate store, which only Schannel reads; elsewhere any TLS
// library will do.
TEST(TlsBackendWarning, WarnsWhenTheLibraryCannotServeThisSystem) {
    const std::string schannel =
        "curl is NOT using the Schannel TLS backend - HTTPS will likely fail on Windows (no CA "
        "bundle is shipped). Rebuild curl with Schannel.";
    const std::string none =
        "curl has no TLS support - every HTTPS request will fail. Install a libcurl built with "
        "TLS.";
    struct Case {
        bool hasTls;
        const char* library;
        const char* required;
        std::string warning;
    };
    // A required name is searched for inside the library's text, so "OpenSSL/3.0.11 Schannel"
    // passes. A null library counts as no match. When a name is required its warning is used even
    // if TLS is missing altogether; with none required, only missing TLS gives a warning.
    const Case cases[] = {
        {true, "Schannel", "Schannel", ""},
        {true, "OpenSSL/3.0.11 Schannel", "Schannel", ""},
        {true, "OpenSSL/3.0.11", "Schannel", schannel},
        {true, "schannel", "Schannel", schannel},  // the name is matched as the library spells it
        {false, "Schannel", "Schannel", schannel},
        {true, nullptr, "Schannel", schannel},
        {true, "OpenSSL/3.0.11", nullptr, ""},
        {false, nullptr, nullptr, none},
    };
    for (const Case& c : cases) {
        // The null checks are needed because streaming a null character pointer is undefined
        // behaviour.
        EXPECT_EQ(core::tlsBackendWarning(c.hasTls, c.library, c.required), c.warning)
            << c.hasTls << " " << (c.library ? c.library : "null") << " "
            << (c.required ? c.required : "null");
    }
}

}  // namespace
