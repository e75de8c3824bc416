#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/launcher_version.h"
#include "core/update_server.h"
#include "core/worker.h"

namespace core {

enum class SelfUpdateState : int {
    Idle = 0,
    Checking = 1,
    NoUpdate = 2,
    Downloading = 3,
    Ready = 4
};

// How the last check ended, for a caller that must say what happened.
enum class SelfUpdateCheck : int {
    None = 0,           // none ended yet, or it was stopped
    UpToDate = 1,       // the server offers this very version
    Ready = 2,          // a verified installer of another version is on disk
    NoMetadata = 3,     // the server's installer metadata could not be had or was unusable
    NotDownloaded = 4,  // the installer could not be downloaded and verified
};

// What the update server says of the current launcher installer.
struct InstallerMeta {
    std::string version;
    std::string file;        // a plain file name: no folders
    std::string sha256;      // lower case
    std::uint64_t size = 0;  // 0: not checked
};

// Dotted versions compared by the leading digits of each component; "1.1.28" == "1.1.28.0".
bool versionsDiffer(const std::string& a, const std::string& b);

// The metadata when the text is a JSON object with valid members; isObject tells the two ways
// of failing apart.
std::optional<InstallerMeta> parseInstallerMeta(const std::string& text, bool* isObject = nullptr);

// Finds, downloads and verifies a new launcher installer in the background and starts it when
// the player agrees.
class SelfUpdater {
  public:
    // installerCeiling: the most an installer may be, declared or not (tests set a smaller one).
    explicit SelfUpdater(std::uint64_t installerCeiling = kMaxInstallerBytes)
        : installerCeiling_(installerCeiling), worker_("launcher-update") {}
    ~SelfUpdater() { stop(); }

    void startCheck(const std::string& updaterUrl);
    SelfUpdateState state() const;
    bool isBusy() const;
    // Starts the verified installer once; false when there is none or it cannot be started.
    bool launchInstaller();
    void stop() { worker_.stop(); }
    bool running() const { return worker_.running(); }
    SelfUpdateCheck lastCheck() const { return lastCheck_.load(); }
    // The last check found installer metadata that no trusted key vouched for.
    bool refusedUntrusted() const { return refusedUntrusted_; }

  private:
    void runCheck(const std::string& updaterUrl);
    std::optional<InstallerMeta> fetchInstallerMeta(const std::string& updaterUrl);
    void setState(SelfUpdateState state, const std::string& installerPath);
    // Checking or Downloading become Ready when the installer is on disk, else NoUpdate.
    void settleState();

    mutable std::mutex mutex_;
    SelfUpdateState state_ = SelfUpdateState::Idle;
    std::string installerPath_;
    std::atomic<bool> launching_{false};
    std::atomic<SelfUpdateCheck> lastCheck_{SelfUpdateCheck::None};
    std::atomic<bool> refusedUntrusted_{false};
    const std::uint64_t installerCeiling_;
    Worker worker_;
};

}  // namespace core
