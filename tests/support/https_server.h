#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/app_env.h"
#include "tests/support/test_pki.h"

// A real web server inside the test process, on 127.0.0.1 and a free port, for everything that
// talks to the update server. It serves a table of path -> bytes plus handlers, logs every
// request, and misbehaves on demand per path.
//
//   TestPki pki;                      // CA + server certificate (see test_pki.h)
//   TestServer server(pki);           // HTTPS; TestServer plain; is plain HTTP
//   ScopedCaBundle trust(pki.caPath());
//   server.serve("/client/files/a b.dll", bytes);
//   server.handle("/client/manifest.json", [](const ServedRequest& r) {
//       return Reply{200, r.param("os") == "linux" ? manifestJson : "{}"};
//   });
//   Fault wrong;
//   wrong.wrongTimes = 2;
//   server.setFault("/client/files/a b.dll", wrong);
//   core::downloadToFile(server.url("/client/files/a%20b.dll?hash=..."), ...);
//   server.requests("/client/files/a b.dll")   // what arrived, in order
//
// Paths are matched exactly against the decoded request path, without the query; the query is
// visible to handlers and in the log. Unknown paths answer 404. Every method is thread-safe;
// changes apply to requests that arrive afterwards. The destructor stops the server: requests in
// flight (stalls and trickles included) are ended first.
namespace testsupport {

// One request as the server saw it.
struct ServedRequest {
    std::string path;                           // decoded, without the query
    std::string query;                          // raw text after "?", empty when none
    std::map<std::string, std::string> params;  // decoded query parameters (first value of each)
    std::string userAgent;
    std::string cacheControl;  // the Cache-Control request header, "" if absent
    std::string range;         // the Range request header, "" if absent
    // Body bytes handed to the connection for this request, as far as they went when the log
    // was read (a cut-off or stalled answer counts what went out).
    std::int64_t bodyBytes = 0;
    int remotePort = 0;  // the client's port: equal ports mean one reused connection
    std::chrono::steady_clock::time_point at;  // when the request arrived

    std::string param(const std::string& key) const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
    std::map<std::string, std::string> headers;  // extra response headers
};

using Handler = std::function<Reply(const ServedRequest&)>;

// How a request for "bytes=N-" or "bytes=N-M" is answered. Every answer of status 200 (table
// entry or handler) honours one by default: 206 with the asked bytes and their Content-Range, or
// 416 when N lies at or past the end. Several ranges or other units get the whole body.
enum class RangeAnswer {
    honour,
    ignore,      // 200 with the whole body, as servers without range support do
    refuse,      // 416 Range Not Satisfiable
    wrongStart,  // 206 with the bytes and Content-Range from 0 instead of N
    wrongTotal,  // 206 with the asked bytes, but a total one byte longer than the body
};

// Misbehaviour for one path; fields left at their defaults change nothing. Applied to whatever
// the path would have answered (table entry or handler). Faults combine: a stall after cutting
// off does not happen, but wrong bytes are trickled when asked.
struct Fault {
    int status = 0;                // > 0: answer this status with a short body instead
    int wrongTimes = 0;            // the first N requests get the bytes with the first one changed
    std::int64_t extraBytes = 0;   // > 0: append this many extra bytes (an oversized body)
    std::int64_t stallAfter = -1;  // >= 0: send this many bytes, then nothing until stopped
    std::int64_t cutAfter = -1;    // >= 0: announce the full length, send this many, then close
    int trickleDelayMs = 0;        // > 0: send trickleChunk bytes, wait this long, repeat
    std::size_t trickleChunk = 1024;
    // Set: the headers go out, the body only once the flag is true (or the server stops). A
    // transfer then stays in flight for exactly as long as a test needs it.
    std::shared_ptr<std::atomic<bool>> holdUntil;
    // The body goes on after its bytes with 'x' for ever, without a length, until the client
    // hangs up or the server stops: a server streaming without end.
    bool endless = false;
    // Set with endless: counts the body bytes that went out.
    std::shared_ptr<std::atomic<std::int64_t>> sent;
    RangeAnswer ranges = RangeAnswer::honour;
    // > 0: the stall, cut-off and trickle apply to the first N requests only (a connection that
    // broke once); 0: to every one.
    int misbehaveTimes = 0;
};

class TestServer {
  public:
    // HTTPS with the PKI's server certificate.
    explicit TestServer(const TestPki& pki);
    // Plain HTTP, e.g. as the target of a redirect that must be refused.
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" (or http; "localhost" on Windows), no trailing slash; url(p)
    // appends p as given.
    const std::string& url() const { return base_; }
    std::string url(const std::string& pathAndQuery) const { return base_ + pathAndQuery; }

    void serve(const std::string& path, std::string bytes,
               std::string contentType = "application/octet-stream");
    void handle(const std::string& path, Handler handler);
    // Answers with status and Location: location (a path on this server or an absolute URL).
    void redirect(const std::string& path, const std::string& location, int status = 302);
    // Removes whatever path answered (table entry, handler or redirect).
    void remove(const std::string& path);
    // Replaces the fault of path and restarts its wrongTimes count.
    void setFault(const std::string& path, const Fault& fault);
    void clearFault(const std::string& path);

    std::vector<ServedRequest> requests() const;
    std::vector<ServedRequest> requests(const std::string& path) const;
    std::size_t requestCount(const std::string& path) const;
    void clearRequests();

    struct State;

  private:
    void start(bool tls, const TestPki* pki);

    std::shared_ptr<State> state_;
    int port_ = 0;
    std::string base_;
};

// A test with its own APPDATA, a PKI, an HTTPS server and BREVANE_CA_BUNDLE pointing at its CA.
class HttpsServerTest : public AppEnvTest {
  protected:
    TestPki pki_;
    TestServer server_{pki_};
    ScopedCaBundle trust_{pki_.caPath()};
};

}  // namespace testsupport
