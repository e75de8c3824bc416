#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

// Certificates made at run time for the test servers, written as PEM into a private TempDir:
//  - a CA and a server certificate it signed (SAN IP:127.0.0.1 and DNS:localhost),
//  - a second, unrelated CA: a client trusting only it must reject the server.
// EC P-256 keys, valid from an hour ago for two days. Throws std::runtime_error on failure.
class TestPki {
  public:
    TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    const std::string& caPath() const { return caPath_; }
    const std::string& serverCertPath() const { return serverCertPath_; }
    const std::string& serverKeyPath() const { return serverKeyPath_; }
    const std::string& otherCaPath() const { return otherCaPath_; }
    const std::string& dir() const { return dir_.path(); }

  private:
    TempDir dir_;
    std::string caPath_;
    std::string serverCertPath_;
    std::string serverKeyPath_;
    std::string otherCaPath_;
};

// Points BREVANE_CA_BUNDLE at a PEM file while it lives, then restores the previous value.
class ScopedCaBundle {
  public:
    explicit ScopedCaBundle(const std::string& path);
    ~ScopedCaBundle();
    ScopedCaBundle(const ScopedCaBundle&) = delete;
    ScopedCaBundle& operator=(const ScopedCaBundle&) = delete;

  private:
    bool had_ = false;
    std::string saved_;
};

}  // namespace testsupport
