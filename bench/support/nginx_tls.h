#pragma once

#include <functional>
#include <string>
#include <vector>

// A real nginx serving a folder over TLS on 127.0.0.1, for benchmarks. The CA and the server
// certificate (SAN IP:127.0.0.1) are made with the openssl command line; nginx runs with its own
// configuration, pid file, logs and temporary folders inside workDir and is stopped by the PID in
// its pid file.
namespace bench {

// What nginx serves: by default workDir/www as it is.
struct NginxSite {
    // The server block, given its listen address and the certificate and key files (e.g. what
    // brevane-publish nginx-site writes); empty: one that serves docRoot().
    std::function<std::string(const std::string& listen, const std::string& cert,
                              const std::string& key)>
        serverBlock;
    // Log every request as "<status>\t<body bytes sent>\t<request URI>" in accessLogPath().
    bool accessLog = false;
    // Paths of nginx modules the server block needs (load_module).
    std::vector<std::string> modules;
};

class NginxTls {
  public:
    // Throws std::runtime_error when nginx does not come up.
    explicit NginxTls(const std::string& workDir, const NginxSite& site = {});
    ~NginxTls();
    NginxTls(const NginxTls&) = delete;
    NginxTls& operator=(const NginxTls&) = delete;

    const std::string& url() const { return url_; }  // "https://127.0.0.1:<port>"
    const std::string& caPath() const { return caPath_; }
    const std::string& docRoot() const { return docRoot_; }
    std::string accessLogPath() const { return dir_ + "/access.log"; }

  private:
    std::string dir_;
    std::string docRoot_;
    std::string caPath_;
    std::string pidPath_;
    std::string url_;
    int pid_ = 0;
};

}  // namespace bench
