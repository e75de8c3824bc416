#include "tests/support/fake_update_server.h"

#include <chrono>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "assets/embedded.h"
#include "base/file_util.h"
#include "base/paths.h"
#include "platform/os.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

namespace testsupport {

namespace {

using nlohmann::json;

constexpr const char* kClientManifest = "/client/manifest.json";
constexpr const char* kClientDataRules = "/launcher/client-data.json";
constexpr const char* kLauncherManifest = "/launcher/manifest.json";
constexpr const char* kInstallerMeta = "/installer";
constexpr const char* kNews = "/launcher/news";

Reply reply(int status, std::string body, std::string contentType = "application/octet-stream") {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

// Files are addressed by digest; a request for another version of the file is refused.
Handler fileHandler(const std::string& bytes) {
    const std::string digest = sha256Hex(bytes);
    return [bytes, digest](const ServedRequest& r) {
        if (r.param("hash") != digest) return reply(404, "unknown version");
        return reply(200, bytes);
    };
}

}  // namespace

FakeUpdateServer::FakeUpdateServer(TestServer& server, std::string os)
    : server_(server), os_(std::move(os)) {
    setClientDataRules(std::string(core::embeddedClientDataRules().text()));
    std::shared_ptr<ManifestControl> control = manifest_;
    server_.handle(kClientManifest, [control, os = os_](const ServedRequest& r) {
        const int n = ++control->requests;
        if (control->holdFrom > 0 && n >= control->holdFrom) {
            while (!control->released)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (control->failFrom > 0 && n >= control->failFrom) return reply(500, "failing");
        std::optional<std::string> body;
        {
            std::lock_guard<std::mutex> lock(control->mutex);
            body = control->body;
        }
        if (!body || r.param("os") != os) return reply(404, "no client for this system");
        return reply(200, *body, "application/json");
    });
}

FakeUpdateServer::~FakeUpdateServer() {
    releaseClientManifest();
}

std::string FakeUpdateServer::clientFilePath(const std::string& relPath) {
    return "/client/files/" + relPath;
}

std::string FakeUpdateServer::launcherFilePath(const std::string& relPath) {
    return "/launcher/files/" + relPath;
}

std::string FakeUpdateServer::manifestJson(const FileSet& files) {
    json doc = json::object();
    for (const auto& [path, bytes] : files)
        doc[path] = {{"hash", sha256Hex(bytes)}, {"size", bytes.size()}};
    return doc.dump();
}

void FakeUpdateServer::replaceFiles(const std::string& base, const FileSet& files,
                                    std::vector<std::string>& served) {
    for (const std::string& path : served)
        server_.remove(path);
    served.clear();
    for (const auto& [relPath, bytes] : files) {
        served.push_back(base + relPath);
        server_.handle(served.back(), fileHandler(bytes));
    }
}

void FakeUpdateServer::setClient(const FileSet& files) {
    replaceFiles("/client/files/", files, clientPaths_);
    setClientManifestBody(manifestJson(files));
}

void FakeUpdateServer::setClientManifestBody(const std::string& body) {
    std::lock_guard<std::mutex> lock(manifest_->mutex);
    manifest_->body = body;
}

void FakeUpdateServer::removeClientManifest() {
    std::lock_guard<std::mutex> lock(manifest_->mutex);
    manifest_->body.reset();
}

int FakeUpdateServer::clientManifestRequests() const {
    return manifest_->requests;
}

void FakeUpdateServer::failClientManifestFrom(int n) {
    manifest_->failFrom = n;
}

void FakeUpdateServer::holdClientManifestFrom(int n) {
    manifest_->released = false;
    manifest_->holdFrom = n;
}

void FakeUpdateServer::releaseClientManifest() {
    manifest_->released = true;
}

void FakeUpdateServer::setClientDataRules(const std::string& body) {
    server_.serve(kClientDataRules, body, "application/json");
}

void FakeUpdateServer::removeClientDataRules() {
    server_.remove(kClientDataRules);
}

void FakeUpdateServer::setLauncherAssets(const FileSet& files) {
    replaceFiles("/launcher/files/", files, assetPaths_);
    server_.serve(kLauncherManifest, manifestJson(files), "application/json");
}

void FakeUpdateServer::setInstaller(const std::string& version, const std::string& file,
                                    const std::string& bytes) {
    if (!installerPath_.empty()) server_.remove(installerPath_);
    installerPath_ = launcherFilePath(file);
    server_.serve(installerPath_, bytes);
    json meta = {
        {"version", version}, {"file", file}, {"sha256", sha256Hex(bytes)}, {"size", bytes.size()}};
    setInstallerMetaBody(meta.dump());
}

void FakeUpdateServer::setInstallerMetaBody(const std::string& body) {
    server_.handle(kInstallerMeta, [body, os = os_](const ServedRequest& r) {
        if (r.param("os") != os || r.param("meta") != "1") return reply(404, "no installer");
        return reply(200, body, "application/json");
    });
}

void FakeUpdateServer::setNews(const std::string& body) {
    server_.serve(kNews, body, "application/json");
}

std::string reportingGame() {
#ifdef _WIN32
    return readFile(core::joinPath(core::exeDir(), "brevane_test_game.exe"));
#else
    return "#!/bin/sh\n"
           "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > launch-report.tmp\n"
           "mv launch-report.tmp launch-report.txt\n";
#endif
}

std::string launchReportPath(const std::string& clientFolder) {
    return core::joinPath(clientFolder, "launch-report.txt");
}

std::vector<std::string> launchReport(const std::string& clientFolder) {
    std::vector<std::string> out;
    const std::string text = readFile(launchReportPath(clientFolder));
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = text.find('\n', pos);
        out.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

std::string clientDataRulesOwning(const std::string& clientExe, const std::string& os) {
    json rules = json::parse(core::embeddedClientDataRules().text());
    rules["client"][os].push_back(clientExe);
    return rules.dump();
}

core::LauncherConfig testLauncherConfig(const std::string& url) {
    core::LauncherConfig config;
    config.updaterUrl = url;
    config.clients["Linux"]["64-bit"] = "ZARQBrevane_X11";
    config.clients["Windows"]["64-bit OpenGL"] = "ZARQBrevane_GL.exe";
    return config;
}

std::string testClientExe() {
    return testLauncherConfig("").clients.at(platform::osConfigKey).begin()->second;
}

std::string testLauncherConfigJson(const std::string& url) {
    json doc = {{"UPDATER_URL", url},
                {"BACKGROUND", "background.png"},
                {"CLIENTS",
                 {{"Linux", {{"64-bit", "ZARQBrevane_X11"}}},
                  {"Windows", {{"64-bit OpenGL", "ZARQBrevane_GL.exe"}}}}}};
    return doc.dump(2);
}

}  // namespace testsupport
