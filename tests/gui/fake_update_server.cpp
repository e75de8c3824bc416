/*
 * Publishes everything a launcher asks an update server for. Every address except the client
 * manifest gets a fixed reply; the manifest is answered by a handler that counts its requests and
 * can delay or fail them. publish builds the manifest from the same bytes it serves, so hashes and
 * sizes agree with the files. The setters write atomics that the handler reads on each request, so
 * they work before or after publish and while a launcher is running.
 */
#include "tests/gui/fake_update_server.h"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/sha256.h"

namespace testsupport {

std::string sha256Of(const std::string& bytes) {
    core::Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.finishHex();
}

FakeUpdateServer::FakeUpdateServer(TestServer& server)
    : server_(server), manifest_(std::make_shared<ManifestControl>()) {}

void FakeUpdateServer::publish(const ClientFiles& files, const std::string& clientExe) {
    nlohmann::json manifest = nlohmann::json::object();
    for (const auto& [path, bytes] : files) {
        manifest[path] = {{"hash", sha256Of(bytes)}, {"size", bytes.size()}};
        server_.serve("/client/files/" + path, bytes);
    }
    manifest_->body = manifest.dump();
    // The handler holds its own reference to the control block, not this object, so the counters
    // stay valid for as long as the server keeps the handler.
    std::shared_ptr<ManifestControl> control = manifest_;
    server_.handle("/client/manifest.json", [control](const ServedRequest& r) {
        // Counted before any delay or error, so manifestRequests() includes requests still waiting
        // and those answered 500 or 404. After failManifestFrom(2), the first request has n = 1
        // and gets the manifest, the second has n = 2 and gets 500.
        const int n = ++control->count;
        if (control->delayFrom > 0 && n >= control->delayFrom) {
            std::this_thread::sleep_for(std::chrono::milliseconds(control->delayMs.load()));
        }
        Reply reply;
        if (control->failFrom > 0 && n >= control->failFrom) {
            reply.status = 500;
        } else if (r.param("os") != "linux") {
            reply.status = 404;
        } else {
            reply.body = control->body;
            reply.contentType = "application/json";
        }
        return reply;
    });

    const nlohmann::json rules = {
        {"client", {{"common", {"data.zip"}}, {"Linux", {"*.so", clientExe}}}},
        {"userData", {{"dirs", {"settings"}}, {"fileExts", {".otml", ".log"}}}},
        {"ignore", nlohmann::json::array()},
    };
    server_.serve("/launcher/client-data.json", rules.dump(), "application/json");
    server_.serve("/launcher/manifest.json", "{}", "application/json");
    const std::string installer = "installer bytes";
    nlohmann::json meta = {{"version", "1.1.28"},
                           {"file", "BrevaneLauncherSetup.bin"},
                           {"sha256", sha256Of(installer)},
                           {"size", installer.size()}};
    server_.serve("/installer", meta.dump(), "application/json");
    server_.serve("/launcher/files/BrevaneLauncherSetup.bin", installer);
    server_.serve("/launcher/news", R"({"en": [{"type": "Update", "title": "Welcome",
        "body": "The server is open.", "ts": "2026-01-01T12:00:00Z"}]})",
                  "application/json");
}

void FakeUpdateServer::delayManifestFrom(int n, int milliseconds) {
    // The delay is stored before the threshold that switches it on, so a request that sees the new
    // threshold does not sleep for an old delay.
    manifest_->delayMs = milliseconds;
    manifest_->delayFrom = n;
}

void FakeUpdateServer::failManifestFrom(int n) {
    manifest_->failFrom = n;
}

}  // namespace testsupport
