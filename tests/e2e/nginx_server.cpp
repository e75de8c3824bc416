/*
 * Runs a private nginx for a test and reads back what it served. The constructor tries start() up
 * to five times; each try takes a port, has brevane-publish write the site for it, wraps that site
 * in a configuration kept in dir_ and waits for the port to accept. The log format written there
 * is the one accessLog() parses, so the two must change together. Failures are recorded as test
 * failures, so the object exists even when nginx never came up.
 */
#include "tests/e2e/nginx_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "tests/e2e/programs.h"
#include "tests/support/free_port.h"

namespace e2e {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
// The site sends documents as their brotli copies to clients that take them, as a publisher's
// does with --brotli.
constexpr const char* kBrotliModule = "/usr/lib/nginx/modules/ngx_http_brotli_static_module.so";

// A plain TCP connect to loopback, without TLS or a request: it tells that something listens on
// the port, not that it is nginx.
bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

}  // namespace

NginxServer::NginxServer(const std::string& serverRoot, const testsupport::TestPki& pki)
    : NginxServer(serverRoot, pki, Options{}) {}

NginxServer::NginxServer(const std::string& serverRoot, const testsupport::TestPki& pki,
                         Options options) {
    for (const char* needed : {kNginx, kBrotliModule}) {
        if (!core::fileExists(needed)) {
            ADD_FAILURE() << needed << " is missing: run scripts/setup";
            return;
        }
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(serverRoot, pki, options)) return;
    }
    ADD_FAILURE() << "nginx did not start; see " << dir_.file("error.log") << ":\n"
                  << testsupport::readFile(dir_.file("error.log"));
}

// Runs before the members are destroyed, so nginx has been stopped by the time dir_, which holds
// its logs and configuration, goes away.
NginxServer::~NginxServer() {
    process_.stop();
}

bool NginxServer::start(const std::string& serverRoot, const testsupport::TestPki& pki,
                        const Options& options) {
    port_ = testsupport::freeLoopbackPort();  // nginx may lose it: the caller retries
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    const RunResult site =
        runPublish({"nginx-site", "--root", serverRoot, "--listen", listen, "--cert",
                    pki.serverCertPath(), "--key", pki.serverKeyPath(), "--brotli"});
    if (site.code != 0) {
        ADD_FAILURE() << "nginx-site failed: " << site.err;
        return false;
    }
    testsupport::writeFile(dir_.file("site.conf"), site.out);
    // nginx creates the five temporary folders named below, but not their parent.
    core::ensureDir(dir_.file("temp"));
    const std::string d = dir_.path();
    std::string conf;
    // nginx refuses load_module once it has read blocks such as events, so this line comes first.
    conf += "load_module \"" + std::string(kBrotliModule) + "\";\n";
    conf += "daemon off;\n";
    // One process: no workers to hand over to another user when the tests run as root.
    conf += "master_process off;\n";
    conf += "pid \"" + d + "/nginx.pid\";\n";
    conf += "error_log \"" + d + "/error.log\" warn;\n";
    conf += "events { worker_connections 256; }\n";
    conf += "http {\n";
    // Tabs separate the fields and the URI comes last. $request_completion is "OK" for a finished
    // answer and empty otherwise, which leaves two tabs in a row.
    conf +=
        "    log_format brevane "
        "'$status\\t$body_bytes_sent\\t$request_completion\\t$request_uri';\n";
    conf += "    access_log \"" + d + "/access.log\" brevane;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        conf += std::string("    ") + temp + "_temp_path \"" + d + "/temp/" + temp + "\";\n";
    }
    // Set at http level, so the included site inherits it.
    if (!options.limitRate.empty()) conf += "    limit_rate " + options.limitRate + ";\n";
    conf += "    include \"" + d + "/site.conf\";\n";
    conf += "}\n";
    testsupport::writeFile(dir_.file("nginx.conf"), conf);
    // Drops what an earlier attempt wrote, so the constructor's failure message shows the last
    // attempt alone.
    core::removeFile(dir_.file("error.log"));
    if (!process_.start(
            {kNginx, "-p", d, "-c", dir_.file("nginx.conf"), "-e", dir_.file("error.log")},
            dir_.file("stderr.log"))) {
        return false;
    }
    const bool up =
        testsupport::waitFor(10000, [&] { return accepts(port_) || process_.wait(0).has_value(); });
    // The wait also ends when nginx exits, for instance because the port was taken. Looking at the
    // process again rejects that case even if another program answered on the port.
    if (up && !process_.wait(0)) return true;
    process_.stop();
    return false;
}

std::string NginxServer::url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

// Reads the whole file anew on each call. nginx logs a request when it ends, so one still in
// progress is not listed yet.
std::vector<AccessLine> NginxServer::accessLog() const {
    std::vector<AccessLine> lines;
    std::ifstream in(dir_.file("access.log"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        AccessLine a;
        std::string status, bytes, completion;
        // An empty completion field still reads successfully, as its tab is consumed:
        // "200\t512\t\t/x" gives complete == false and uri "/x". Lines with fewer fields are
        // skipped.
        if (!std::getline(fields, status, '\t') || !std::getline(fields, bytes, '\t') ||
            !std::getline(fields, completion, '\t') || !std::getline(fields, a.uri)) {
            continue;
        }
        a.status = std::atoi(status.c_str());
        a.bytes = std::strtoull(bytes.c_str(), nullptr, 10);
        a.complete = completion == "OK";
        lines.push_back(a);
    }
    return lines;
}

std::vector<AccessLine> NginxServer::requests(const std::string& text) const {
    std::vector<AccessLine> out;
    for (const AccessLine& a : accessLog()) {
        if (a.uri.find(text) != std::string::npos) out.push_back(a);
    }
    return out;
}

void NginxServer::clearAccessLog() {
    // nginx keeps the file open in append mode: truncating it in place is enough.
    std::ofstream(dir_.file("access.log"), std::ios::trunc);
}

}  // namespace e2e
