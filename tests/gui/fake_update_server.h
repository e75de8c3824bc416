#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "tests/support/https_server.h"

// Publishes a small update server on a TestServer: the client manifest for "?os=linux" and its
// files, the client-data rules, an empty launcher asset manifest, installer metadata of the
// running version (no launcher update) and one news item.
namespace testsupport {

// Relative path -> bytes.
using ClientFiles = std::map<std::string, std::string>;

class FakeUpdateServer {
  public:
    explicit FakeUpdateServer(TestServer& server);

    // clientExe: the client's executable, one of its own files in the client-data rules.
    void publish(const ClientFiles& files, const std::string& clientExe);

    // Client manifest requests from the nth on (1-based) wait this long before answering.
    void delayManifestFrom(int n, int milliseconds);
    // Client manifest requests from the nth on answer 500.
    void failManifestFrom(int n);
    int manifestRequests() const { return manifest_->count.load(); }

  private:
    struct ManifestControl {
        std::atomic<int> count{0};
        std::atomic<int> delayFrom{0};
        std::atomic<int> delayMs{0};
        std::atomic<int> failFrom{0};
        std::string body;
    };

    TestServer& server_;
    std::shared_ptr<ManifestControl> manifest_;
};

std::string sha256Of(const std::string& bytes);

}  // namespace testsupport
