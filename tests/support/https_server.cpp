/*
 * Runs an httplib server on its own thread and answers GET requests from tables that a test may
 * change while it runs. dispatch() logs the request and copies the path's route and fault under
 * the mutex, then builds the answer without the lock: base reply, wrong or extra bytes, range, and
 * last the way the body is sent. Bodies are shared immutable strings, so an answer under way keeps
 * its bytes when the tables change. The stopping flag ends stalls, holds and trickles, and the
 * destructor has to set it before it stops and joins.
 */
#include "tests/support/https_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <curl/curl.h>
#include <httplib.h>

#include "platform/signals.h"

// ThreadSanitizer cannot see how the (uninstrumented) server library hands data between its own
// threads and reports its memcpy/memcmp calls as races: those reports are dropped. Its calls stay
// intercepted, so the sockets it accepts and closes are seen; otherwise a descriptor number the
// test reuses after the server closed a connection looks shared with the server's TLS writes.
// Our handlers stay instrumented.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libcpp-httplib.so\n";
}

namespace testsupport {

namespace {

// A stalled or held answer occupies one pool thread until it ends, so this bounds how many
// connections can be served side by side.
constexpr std::size_t kPoolThreads = 32;
constexpr std::size_t kPlainChunk = 65536;
#ifdef _WIN32
// Schannel matches the server's name against DNS names only, never against an address.
constexpr const char* kHost = "localhost";
#else
constexpr const char* kHost = "127.0.0.1";
#endif

// kind decides which of the other fields mean anything. The bytes sit behind a shared pointer so
// that dispatch() can copy a route under the lock without copying the body.
struct Route {
    enum class Kind { Bytes, Handler, Redirect } kind = Kind::Bytes;
    std::shared_ptr<const std::string> bytes;
    std::string contentType;
    Handler handler;
    std::string location;
    int status = 0;
};

// served counts the requests since setFault(), the current one included. With wrongTimes = 2 the
// requests numbered 1 and 2 are changed and number 3 is not.
struct FaultState {
    Fault fault;
    int served = 0;
};

// Process-wide settings, made once however many servers a test program creates, and before the
// first server thread starts.
void processSetup() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The server writes to peers that may already have hung up.
        platform::ignoreBrokenPipe();
        curl_global_init(CURL_GLOBAL_ALL);
    });
}

}  // namespace

// The mutex guards routes, faults, log and sentBytes; stopping is atomic because the body
// providers poll it without the lock. log and sentBytes grow and are cleared together, so that one
// index names the same request in both.
struct TestServer::State {
    std::mutex mutex;
    std::map<std::string, Route> routes;
    std::map<std::string, FaultState> faults;
    std::vector<ServedRequest> log;
    // Body bytes sent for each request of the log, counted while they go out.
    std::vector<std::shared_ptr<std::atomic<std::int64_t>>> sentBytes;
    std::atomic<bool> stopping{false};
    std::unique_ptr<httplib::Server> server;
    std::thread thread;

    // Sleeps up to ms; false when the server is stopping.
    bool pause(int ms) const {
        // Waits in steps of 5 ms instead of one long sleep, so that a stopping server is noticed
        // soon even in a long pause.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stopping.load()) {
            if (std::chrono::steady_clock::now() >= end) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void dispatch(const httplib::Request& req, httplib::Response& res);
};

std::string ServedRequest::param(const std::string& key) const {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

namespace {

ServedRequest describe(const httplib::Request& req) {
    ServedRequest r;
    r.path = req.path;
    const auto q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    // emplace leaves an existing key alone: "?a=1&a=2" is recorded as a = "1".
    for (const auto& [key, value] : req.params)
        r.params.emplace(key, value);
    r.userAgent = req.get_header_value("User-Agent");
    r.cacheControl = req.get_header_value("Cache-Control");
    r.range = req.get_header_value("Range");
    r.remotePort = req.remote_port;
    r.at = std::chrono::steady_clock::now();
    return r;
}

// Streams body under the fault's stall, cut-off and trickle rules.
// The provider runs on a server thread, which the server joins before the state goes away.
void misbehave(const TestServer::State* st, std::shared_ptr<const std::string> body,
               const Fault& fault, const std::string& contentType,
               std::shared_ptr<std::atomic<std::int64_t>> counter, httplib::Response& res) {
    const std::size_t size = body->size();
    std::size_t stallAt = size;
    // A negative value means unset and leaves the limit at the body's end; a limit past the end is
    // clamped to it.
    if (fault.stallAfter >= 0) stallAt = std::min(size, static_cast<std::size_t>(fault.stallAfter));
    std::size_t cutAt = size;
    if (fault.cutAfter >= 0) cutAt = std::min(size, static_cast<std::size_t>(fault.cutAfter));
    // The full size is announced here whatever the limits are. The library calls the provider
    // again with the offset reached so far until the size is sent or the provider returns false.
    res.set_content_provider(
        size, contentType,
        [st, body, fault, stallAt, cutAt, counter](std::size_t offset, std::size_t length,
                                                   httplib::DataSink& sink) {
            // Only the first call waits, before any body byte has gone out.
            if (offset == 0 && fault.holdUntil) {
                while (!fault.holdUntil->load()) {
                    if (!st->pause(10)) return false;
                }
            }
            // Tested before the stall. With 100 bytes, cutAfter = 40 and stallAfter = 60, 40 bytes
            // go out and the connection closes; with the two values swapped it stalls at 40 and
            // the cut is never reached.
            if (offset >= cutAt) return false;  // closes the connection short of its length
            if (offset >= stallAt) {
                // Each full pause returns true and starts the next, so only a stopping server ends
                // the stall.
                while (st->pause(1000)) {
                }
                return false;
            }
            // Both differences are above zero after the checks above, and taking the smallest
            // makes a write end exactly on the limit.
            std::size_t chunk = std::min({length, cutAt - offset, stallAt - offset});
            if (fault.trickleDelayMs > 0) {
                // At least one byte, since a write of nothing would leave the offset where it is.
                chunk = std::min(chunk, std::max<std::size_t>(fault.trickleChunk, 1));
                // The first chunk goes out at once; the delay comes before each later one.
                if (offset > 0 && !st->pause(fault.trickleDelayMs)) return false;
            } else {
                chunk = std::min(chunk, kPlainChunk);
            }
            // Bytes are counted only after the write succeeded, so a failed write adds nothing to
            // the log's bodyBytes.
            if (!sink.write(body->data() + offset, chunk)) return false;
            *counter += static_cast<std::int64_t>(chunk);
            return true;
        });
}

// The body, then filler for ever, in chunks without a length.
void endlessly(const TestServer::State* st, std::shared_ptr<const std::string> body,
               const Fault& fault, const std::string& contentType,
               std::shared_ptr<std::atomic<std::int64_t>> counter, httplib::Response& res) {
    // The provider never reports that it is done, so the answer ends only when it returns false:
    // on stopping or on a failed write.
    res.set_chunked_content_provider(contentType, [st, body, sent = fault.sent, counter](
                                                      std::size_t offset, httplib::DataSink& sink) {
        static const std::string filler(kPlainChunk, 'x');
        if (st->stopping.load()) return false;
        const bool inBody = offset < body->size();
        const char* data = inBody ? body->data() + offset : filler.data();
        // The offset counts everything sent so far. A body of 100000 bytes goes out as 65536 and
        // then 34464, and from offset 100000 on the filler follows.
        const std::size_t n = inBody ? std::min(kPlainChunk, body->size() - offset) : kPlainChunk;
        if (!sink.write(data, n)) return false;
        if (sent) *sent += static_cast<std::int64_t>(n);
        *counter += static_cast<std::int64_t>(n);
        return true;
    });
}

// The first byte and the end of a single "bytes=N-" or "bytes=N-M" range; false for anything
// else (several ranges, a suffix range, other units), which is answered whole.
bool singleRange(const std::string& header, std::size_t size, std::size_t& from, std::size_t& end) {
    const std::string unit = "bytes=";
    if (header.compare(0, unit.size(), unit) != 0 || header.find(',') != std::string::npos)
        return false;
    const std::string range = header.substr(unit.size());
    const std::size_t dash = range.find('-');
    // A dash in front is a suffix range such as "bytes=-5".
    if (dash == 0 || dash == std::string::npos) return false;
    // stoull throws on text that is no number and on values too large for it; such a header counts
    // as no range.
    try {
        from = std::stoull(range.substr(0, dash));
        // end is exclusive: "bytes=2-5" gives from 2 and end 6, four bytes, while "bytes=2-" runs
        // to the size.
        end = dash + 1 == range.size()
                  ? size
                  : std::min<std::size_t>(size, std::stoull(range.substr(dash + 1)) + 1);
    } catch (const std::exception&) {
        return false;
    }
    // A start past the end still counts as a range, so that answerRange() can refuse it with 416.
    // For a size of 10, "bytes=12-" is true, but the reversed "bytes=5-3" is false and gets the
    // whole body.
    return from < end || from >= size;
}

// Answers a Range request on body as the fault says; false when the whole body goes out.
bool answerRange(const httplib::Request& req, RangeAnswer answer,
                 std::shared_ptr<const std::string>& body, httplib::Response& res) {
    std::size_t from = 0, end = 0;
    const std::size_t size = body->size();
    if (answer == RangeAnswer::ignore ||
        !singleRange(req.get_header_value("Range"), size, from, end))
        return false;
    const std::string total = std::to_string(size);
    // This also covers an empty body, where even a start of 0 lies at the end. The short text
    // replaces the body because the caller sends whatever body holds afterwards.
    if (answer == RangeAnswer::refuse || from >= size) {
        res.status = 416;
        res.set_header("Content-Range", ("bytes */" + total).c_str());
        body = std::make_shared<const std::string>("range not satisfiable");
        return true;
    }
    // Only the start moves. For "bytes=4-6" of 10 bytes, end stays 7 and bytes 0 to 6 go out as
    // "bytes 0-6/10"; wrongTotal would send bytes 4 to 6 as "bytes 4-6/11".
    if (answer == RangeAnswer::wrongStart) from = 0;
    res.status = 206;
    res.set_header("Content-Range",
                   ("bytes " + std::to_string(from) + "-" + std::to_string(end - 1) + "/" +
                    (answer == RangeAnswer::wrongTotal ? std::to_string(size + 1) : total))
                       .c_str());
    // A new string, since the old one may be shared with the route table.
    body = std::make_shared<const std::string>(body->substr(from, end - from));
    return true;
}

}  // namespace

// Runs on a pool thread for each GET request. The order of the steps decides how faults combine:
// changed bytes come before the range, so the range and its total refer to the changed body, and
// stall or cut-off offsets count within the part that the range selected.
void TestServer::State::dispatch(const httplib::Request& req, httplib::Response& res) {
    ServedRequest seen = describe(req);
    // Ranges are answered here, as each test asks; the library would apply them a second time.
    const_cast<httplib::Request&>(req).ranges.clear();
    // Shared by the log and the body provider, so the count can go on after this method returns
    // and even after clearRequests().
    auto counter = std::make_shared<std::atomic<std::int64_t>>(0);
    Route route;
    bool found = false;
    FaultState faultState;
    bool hasFault = false;
    {
        // Held for the log entry and the copies only. The handler runs later without it, so it may
        // itself call the server's methods, which take the same mutex.
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(seen);
        sentBytes.push_back(counter);
        if (auto it = routes.find(seen.path); it != routes.end()) {
            route = it->second;
            found = true;
        }
        if (auto it = faults.find(seen.path); it != faults.end()) {
            ++it->second.served;
            faultState = it->second;
            hasFault = true;
        }
    }

    Reply reply;
    if (!found) {
        reply.status = 404;
        reply.body = "not found";
        reply.contentType = "text/plain";
    } else if (route.kind == Route::Kind::Redirect) {
        // Redirects leave here, before any fault is applied.
        res.set_redirect(route.location, route.status);
        return;
    } else if (route.kind == Route::Kind::Handler) {
        try {
            reply = route.handler(seen);
        } catch (const std::exception& e) {
            // An exception from a test's handler becomes a 500 answer whose body carries the
            // message.
            reply = Reply{500, std::string("handler threw: ") + e.what(), "text/plain", {}};
        }
    }

    const Fault fault = faultState.fault;
    // The handler has already run at this point, so its side effects happen even when the fault's
    // status replaces its reply.
    if (hasFault && fault.status > 0) {
        res.status = fault.status;
        res.set_content("fault", "text/plain");
        return;
    }

    std::shared_ptr<const std::string> body = route.bytes;
    // route.bytes is null for handlers and unknown paths, whose body comes from the reply.
    if (!found || route.kind == Route::Kind::Handler) {
        body = std::make_shared<const std::string>(std::move(reply.body));
    }
    const std::string& contentType =
        route.kind == Route::Kind::Bytes && found ? route.contentType : reply.contentType;
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        res.set_header(name.c_str(), value.c_str());

    // served is at least 1 when there is a fault, so the default wrongTimes of 0 matches no
    // request.
    if (hasFault && (faultState.served <= fault.wrongTimes || fault.extraBytes > 0)) {
        std::string changed = *body;
        if (faultState.served <= fault.wrongTimes) {
            if (changed.empty()) {
                // An empty body has no first byte to change, so it gains one and still differs.
                changed.push_back('\x01');
            } else {
                // XOR with a nonzero value changes any byte, and the length stays the same: 0x41
                // becomes 0x1b.
                changed[0] = static_cast<char>(changed[0] ^ 0x5a);
            }
        }
        if (fault.extraBytes > 0) changed.append(static_cast<std::size_t>(fault.extraBytes), 'x');
        body = std::make_shared<const std::string>(std::move(changed));
    }

    // An endless answer takes precedence: the range and the other ways of sending are not looked
    // at.
    if (hasFault && fault.endless) {
        endlessly(this, body, fault, contentType, counter, res);
        return;
    }
    // Replies with another status, such as a 404, are never cut to a range. The result is not
    // needed, because body and res already hold the partial answer.
    if (res.status == 200 && !seen.range.empty())
        answerRange(req, hasFault ? fault.ranges : RangeAnswer::honour, body, res);
    // With misbehaveTimes = 1 the first request is disturbed and the second, such as a resumed
    // download, is sent normally.
    const bool misbehaving = fault.misbehaveTimes <= 0 || faultState.served <= fault.misbehaveTimes;
    if (hasFault && misbehaving &&
        (fault.stallAfter >= 0 || fault.cutAfter >= 0 || fault.trickleDelayMs > 0 ||
         fault.holdUntil)) {
        misbehave(this, body, fault, contentType, counter, res);
        return;
    }
    *counter = static_cast<std::int64_t>(body->size());
    res.set_content(*body, contentType.c_str());
}

TestServer::TestServer(const TestPki& pki) {
    start(true, &pki);
}

TestServer::TestServer() {
    start(false, nullptr);
}

// Binds before the thread starts, so that the port and base address are known, and returns only
// once the accept loop runs. Throws when the certificate or key cannot be used or no port can be
// bound.
void TestServer::start(bool tls, const TestPki* pki) {
    processSetup();
    state_ = std::make_shared<State>();
    if (tls) {
        auto ssl = std::make_unique<httplib::SSLServer>(pki->serverCertPath().c_str(),
                                                        pki->serverKeyPath().c_str());
        if (!ssl->is_valid()) throw std::runtime_error("test server: TLS set-up failed");
        state_->server = std::move(ssl);
    } else {
        state_->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& svr = *state_->server;
    svr.new_task_queue = [] { return new httplib::ThreadPool(kPoolThreads); };
    // High enough that a test's reused connection is not closed for its number of requests.
    svr.set_keep_alive_max_count(100000);
    svr.set_keep_alive_timeout(3);
    // A plain pointer, because State owns the server and the server owns the handler: a shared
    // pointer in there would keep State alive for ever. The destructor joins the thread before it
    // lets State go.
    State* st = state_.get();
    svr.Get(".*",
            [st](const httplib::Request& req, httplib::Response& res) { st->dispatch(req, res); });
    port_ = svr.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
    base_ = std::string(tls ? "https" : "http") + "://" + kHost + ":" + std::to_string(port_);
    state_->thread = std::thread([st] { st->server->listen_after_bind(); });
    // stop() is ignored until the accept loop runs.
    while (!svr.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
    // Set first: the pool threads may sit in a stall, hold or trickle that only this flag ends,
    // and the join waits for them.
    state_->stopping = true;
    state_->server->stop();
    state_->thread.join();
}

void TestServer::serve(const std::string& path, std::string bytes, std::string contentType) {
    Route r;
    r.kind = Route::Kind::Bytes;
    r.bytes = std::make_shared<const std::string>(std::move(bytes));
    r.contentType = std::move(contentType);
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Replaces whatever answered the path before; a request already dispatched keeps its own copy
    // of the old route.
    state_->routes[path] = std::move(r);
}

void TestServer::handle(const std::string& path, Handler handler) {
    Route r;
    r.kind = Route::Kind::Handler;
    r.handler = std::move(handler);
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->routes[path] = std::move(r);
}

void TestServer::redirect(const std::string& path, const std::string& location, int status) {
    Route r;
    r.kind = Route::Kind::Redirect;
    r.location = location;
    r.status = status;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->routes[path] = std::move(r);
}

void TestServer::remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A fault set for the path stays and applies again to whatever is served there next.
    state_->routes.erase(path);
}

void TestServer::setFault(const std::string& path, const Fault& fault) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The new entry starts at 0 served, so setting the same fault again repeats its first-N
    // behaviour.
    state_->faults[path] = FaultState{fault, 0};
}

void TestServer::clearFault(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->faults.erase(path);
}

std::vector<ServedRequest> TestServer::requests() const {
    std::vector<ServedRequest> out;
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (std::size_t i = 0; i < state_->log.size(); ++i) {
        out.push_back(state_->log[i]);
        // The log entry itself holds no count; it is read here, so a later call can show more
        // bytes for an answer still going out.
        out.back().bodyBytes = state_->sentBytes[i]->load();
    }
    return out;
}

std::vector<ServedRequest> TestServer::requests(const std::string& path) const {
    std::vector<ServedRequest> out;
    // Works on the copy that requests() returns, so entries can be moved out without touching the
    // log.
    for (ServedRequest& r : requests()) {
        if (r.path == path) out.push_back(std::move(r));
    }
    return out;
}

std::size_t TestServer::requestCount(const std::string& path) const {
    return requests(path).size();
}

void TestServer::clearRequests() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Both lists go under one lock to keep their indexes in step.
    state_->log.clear();
    state_->sentBytes.clear();
}

}  // namespace testsupport
