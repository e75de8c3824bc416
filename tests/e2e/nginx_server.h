#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace e2e {

// One request in nginx's access log.
struct AccessLine {
    int status = 0;
    std::uint64_t bytes = 0;  // body bytes sent
    bool complete = false;    // the whole answer went out
    std::string uri;          // as requested, query included, still percent-encoded
};

// Debian's nginx with its brotli_static module and a configuration of its own (pid file, logs
// and temporary folders in a private folder), serving the site brevane-publish writes with
// --brotli for a server root over TLS on 127.0.0.1 and a free port. Started as a child process
// and stopped by its PID.
class NginxServer {
  public:
    struct Options {
        // nginx's limit_rate per connection, e.g. "2m"; empty: unlimited.
        std::string limitRate;
    };

    NginxServer(const std::string& serverRoot, const testsupport::TestPki& pki);
    NginxServer(const std::string& serverRoot, const testsupport::TestPki& pki, Options options);
    ~NginxServer();

    int port() const { return port_; }
    // "https://127.0.0.1:<port>": the UPDATER_URL of the site.
    std::string url() const;

    std::vector<AccessLine> accessLog() const;
    // Requests whose URI contains text.
    std::vector<AccessLine> requests(const std::string& text) const;
    void clearAccessLog();

  private:
    bool start(const std::string& serverRoot, const testsupport::TestPki& pki,
               const Options& options);

    testsupport::TempDir dir_;
    testsupport::ChildProcess process_;
    int port_ = 0;
};

}  // namespace e2e
