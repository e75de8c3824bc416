#pragma once

#include <string>

// A real nginx serving a folder over TLS on 127.0.0.1, for benchmarks. The CA and the server
// certificate (SAN IP:127.0.0.1) are made with the openssl command line; nginx runs with its own
// configuration, pid file, logs and temporary folders inside workDir and is stopped by the PID in
// its pid file.
namespace bench {

class NginxTls {
  public:
    // Serves workDir/www. Throws std::runtime_error when nginx does not come up.
    explicit NginxTls(const std::string& workDir);
    ~NginxTls();
    NginxTls(const NginxTls&) = delete;
    NginxTls& operator=(const NginxTls&) = delete;

    const std::string& url() const { return url_; }  // "https://127.0.0.1:<port>"
    const std::string& caPath() const { return caPath_; }
    const std::string& docRoot() const { return docRoot_; }

  private:
    std::string dir_;
    std::string docRoot_;
    std::string caPath_;
    std::string pidPath_;
    std::string url_;
    int pid_ = 0;
};

}  // namespace bench
