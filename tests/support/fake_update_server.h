#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "core/launcher_config.h"
#include "platform/os.h"
#include "tests/support/https_server.h"

// A whole update server on a TestServer: the client manifest for this system ("?os=linux") and the
// client files by path (refused without the right "?hash="), the client-data rules, the launcher
// asset manifest and files, the installer metadata and file, and the news.
//
//   FakeUpdateServer fake(server);
//   fake.setClient({{"ZARQBrevane_X11", "..."}, {"things/items.otb", "..."}});
//   core::LauncherConfig config = testLauncherConfig(server.url());
namespace testsupport {

using FileSet = std::map<std::string, std::string>;  // relative path -> bytes

class FakeUpdateServer {
  public:
    // Serves the built-in client-data rules until told otherwise; nothing else yet. The client
    // and the installer are offered to the system os ("?os=" of the requests) only.
    explicit FakeUpdateServer(TestServer& server, std::string os = platform::osQueryName);
    // Lets held requests go, so that the server can stop.
    ~FakeUpdateServer();
    FakeUpdateServer(const FakeUpdateServer&) = delete;
    FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

    // Replaces the client: the manifest lists every file with its digest and size.
    void setClient(const FileSet& files);
    // The manifest body as served, for documents that no FileSet describes.
    void setClientManifestBody(const std::string& body);
    void removeClientManifest();
    void setClientDataRules(const std::string& body);
    void removeClientDataRules();
    void setLauncherAssets(const FileSet& files);
    // Metadata for the installer and the file itself under "/launcher/files".
    void setInstaller(const std::string& version, const std::string& file,
                      const std::string& bytes);
    void setInstallerMetaBody(const std::string& body);
    void setNews(const std::string& body);

    // Client manifest requests, counted from 1 as they arrive (any "?os=").
    int clientManifestRequests() const;
    // From the nth request on, the manifest answers 500.
    void failClientManifestFrom(int n);
    // From the nth request on, the manifest answers only after releaseClientManifest().
    void holdClientManifestFrom(int n);
    void releaseClientManifest();

    // Request paths, as the server matches them.
    static std::string clientFilePath(const std::string& relPath);
    static std::string launcherFilePath(const std::string& relPath);
    static std::string manifestJson(const FileSet& files);

  private:
    struct ManifestControl {
        std::mutex mutex;
        std::optional<std::string> body;  // none: not served
        std::atomic<int> requests{0};
        std::atomic<int> failFrom{0};
        std::atomic<int> holdFrom{0};
        std::atomic<bool> released{false};
    };

    void replaceFiles(const std::string& base, const FileSet& files,
                      std::vector<std::string>& served);

    TestServer& server_;
    std::string os_;
    std::vector<std::string> clientPaths_;
    std::vector<std::string> assetPaths_;
    std::string installerPath_;
    std::shared_ptr<ManifestControl> manifest_ = std::make_shared<ManifestControl>();
};

// A game program for the client folder: started, it writes its working folder and then its
// arguments, one per line, to launch-report.txt in its working folder. On Windows it is the
// test game built beside the test program (tests/helpers/windows_game.cpp).
std::string reportingGame();
// Where the game writes its report when started in the client folder (this process's unless
// another is named), and the report's lines.
std::string launchReportPath(const std::string& clientFolder = core::clientDir());
std::vector<std::string> launchReport(const std::string& clientFolder = core::clientDir());

// The built-in client-data rules with clientExe among the client files of the system os (its key
// in the rules: "Linux", "Windows").
std::string clientDataRulesOwning(const std::string& clientExe,
                                  const std::string& os = platform::osConfigKey);

// A configuration against url with one client per system: Linux's "ZARQBrevane_X11"
// ("64-bit") and Windows' "ZARQBrevane_GL.exe" ("64-bit OpenGL").
core::LauncherConfig testLauncherConfig(const std::string& url);
// This system's client executable in that configuration.
std::string testClientExe();
// The same as the launcher-config.json document that brevane-cli reads.
std::string testLauncherConfigJson(const std::string& url);

}  // namespace testsupport
