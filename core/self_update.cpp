#include "core/self_update.h"

#include <cctype>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file_util.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/document_trust.h"
#include "core/download_engine.h"
#include "core/free_space.h"
#include "core/http_client.h"
#include "core/json_document.h"
#include "core/safe_text.h"
#include "core/staging_area.h"
#include "core/update_plan.h"
#include "core/update_server.h"
#include "platform/file_mode.h"
#include "platform/owned_folder.h"
#include "platform/process.h"

namespace core {

using nlohmann::json;

namespace {

std::vector<std::string> versionComponents(const std::string& v) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (true) {
        const auto dot = v.find('.', start);
        const std::string part = v.substr(start, dot == std::string::npos ? dot : dot - start);
        std::string digits;
        for (char c : part) {
            if (!std::isdigit(static_cast<unsigned char>(c))) break;
            if (!(digits.empty() && c == '0')) digits += c;  // value, without leading zeros
        }
        out.push_back(digits);
        if (dot == std::string::npos) return out;
        start = dot + 1;
    }
}

// The installer's folder, as named below the launcher's data folder.
std::string updateFolderName() {
    return std::filesystem::path(updateDir()).filename().string();
}

bool isHex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

bool versionsDiffer(const std::string& a, const std::string& b) {
    const auto ca = versionComponents(a);
    const auto cb = versionComponents(b);
    for (size_t i = 0; i < std::max(ca.size(), cb.size()); ++i) {
        const std::string x = i < ca.size() ? ca[i] : std::string();
        const std::string y = i < cb.size() ? cb[i] : std::string();
        if (x != y) return true;  // same digits without leading zeros <=> same value
    }
    return false;
}

std::optional<InstallerMeta> parseInstallerMeta(const std::string& text, bool* isObject) {
    json doc = parseJsonDocument(text);
    if (isObject) *isObject = doc.is_object();
    if (!doc.is_object()) return std::nullopt;
    auto str = [&](const char* key) {
        auto it = doc.find(key);
        return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    InstallerMeta meta;
    meta.version = str("version");
    meta.file = str("file");
    meta.sha256 = str("sha256");
    for (char& c : meta.sha256)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto it = doc.find("size"); it != doc.end() && it->is_number_unsigned()) {
        meta.size = it->get<std::uint64_t>();
    }
    const bool fileOk = !meta.file.empty() && meta.file != "." && meta.file != ".." &&
                        meta.file.find_first_of("/\\") == std::string::npos;
    if (meta.version.empty() || !fileOk || !isHex64(meta.sha256)) return std::nullopt;
    return meta;
}

void SelfUpdater::startCheck(const std::string& updaterUrl) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = SelfUpdateState::Checking;
    }
    worker_.start([this, updaterUrl] { runCheck(updaterUrl); });
}

SelfUpdateState SelfUpdater::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

bool SelfUpdater::isBusy() const {
    const SelfUpdateState s = state();
    return s == SelfUpdateState::Checking || s == SelfUpdateState::Downloading;
}

void SelfUpdater::setState(SelfUpdateState state, const std::string& installerPath) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
    installerPath_ = installerPath;
}

std::optional<InstallerMeta> SelfUpdater::fetchInstallerMeta(const std::string& updaterUrl) {
    const std::atomic<bool>& stop = worker_.cancelFlag();
    std::optional<std::string> body = fetchServerDocument(
        installerMetaUrl(updaterUrl), kInstallerMetaTimeout, [&] { return stop.load(); });
    refusedUntrusted_ = lastDocumentUntrusted();
    if (refusedUntrusted_) {
        logWarn("launcher-update: installer metadata not signed by a trusted key - refused");
    }
    if (!body) return std::nullopt;
    bool isObject = false;
    std::optional<InstallerMeta> meta = parseInstallerMeta(*body, &isObject);
    if (!meta && isObject) logWarn("launcher-update: metadata invalid or incomplete");
    return meta;
}

void SelfUpdater::runCheck(const std::string& updaterUrl) {
    // However the check ends, even through an exception, it must leave the busy states: a
    // controller that sees it busy never starts the periodic services again.
    struct Settle {
        SelfUpdater& self;
        ~Settle() { self.settleState(); }
    } settle{*this};
    std::atomic<bool>& stop = worker_.cancelFlag();
    lastCheck_ = SelfUpdateCheck::None;
    lastCheck_ = [&] {
        std::optional<InstallerMeta> meta = fetchInstallerMeta(updaterUrl);
        if (stop) return SelfUpdateCheck::None;
        if (!meta) return SelfUpdateCheck::NoMetadata;
        if (!versionsDiffer(meta->version, kLauncherVersion)) {
            logInfo(std::string("launcher-update: up to date (have ") + kLauncherVersion +
                    ", server " + logText(meta->version) + ")");
            platform::OwnedFolder(launcherDataDir()).removeTree(updateFolderName());
            setState(SelfUpdateState::NoUpdate, "");
            return SelfUpdateCheck::UpToDate;
        }
        if (stop) return SelfUpdateCheck::None;
        logInfo("launcher-update: available " + logText(meta->version) + " (have " +
                kLauncherVersion + ")");
        const std::string target = joinPath(updateDir(), meta->file);
        // Below the launcher's data folder, through no link: a linked update folder is removed
        // as a link, never emptied.
        ensureDir(launcherDataDir());
        platform::OwnedFolder data(launcherDataDir());
        const std::string folder = updateFolderName();
        if (stagedFileMatches(data, folder + "/" + meta->file, meta->size, meta->sha256)) {
            logInfo("launcher-update: reusing verified installer on disk");
            setState(SelfUpdateState::Ready, target);
            return SelfUpdateCheck::Ready;
        }
        if (meta->size > installerCeiling_) {
            logWarn("launcher-update: installer of " + std::to_string(meta->size) +
                    " bytes refused, more than " + std::to_string(installerCeiling_));
            return SelfUpdateCheck::NotDownloaded;
        }
        ensureOwnFolders(data, folder);
        for (const platform::FolderEntry& entry : data.list(folder)) {
            if (entry.kind != platform::NodeKind::folder)
                data.removeFile(folder + "/" + entry.name);
        }
        setState(SelfUpdateState::Downloading, "");
        DownloadItem item;
        item.url = installerUrl(updaterUrl, meta->file);
        item.relPath = meta->file;
        item.sha256 = meta->sha256;
        item.size = meta->size;
        item.destDir = updateDir();
        item.root = launcherDataDir();
        item.noStore = true;
        item.unsizedLimit = installerCeiling_;
        if (const auto shortfall = spaceShortfall(bytesDownloadsWrite({item}), launcherDataDir())) {
            logWarn("launcher-update: not enough free space for the installer (" +
                    std::to_string(shortfall->needed) + " bytes needed, " +
                    std::to_string(shortfall->available) + " free)");
            return SelfUpdateCheck::NotDownloaded;
        }
        DownloadEngine engine(1, 3, kInstallerStallMs, DownloadCallbacks{});
        engine.add(item);
        const std::vector<DownloadItem> failed = engine.runAll(&stop);
        if (stop) return SelfUpdateCheck::None;
        if (!failed.empty()) {
            logWarn("launcher-update: installer download failed (retrying on next check)");
            return SelfUpdateCheck::NotDownloaded;
        }
        removeStaleStaging(data);
        logInfo("launcher-update: installer downloaded + verified");
        setState(SelfUpdateState::Ready, target);
        return SelfUpdateCheck::Ready;
    }();
}

void SelfUpdater::settleState() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == SelfUpdateState::Checking || state_ == SelfUpdateState::Downloading) {
        state_ = !installerPath_.empty() && fileExists(installerPath_) ? SelfUpdateState::Ready
                                                                       : SelfUpdateState::NoUpdate;
    }
}

bool SelfUpdater::launchInstaller() {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != SelfUpdateState::Ready || installerPath_.empty()) return false;
        path = installerPath_;
    }
    if (launching_.exchange(true)) return false;
    logInfo("launcher-update: launching installer " + logText(path, kLogPathBytes));
    // Downloads carry no execute permission; the file was verified against its digest.
    platform::makeExecutable(path);
    if (!platform::spawnDetached(path, "", {})) {
        logWarn("launcher-update: installer spawn failed");
        launching_ = false;
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = SelfUpdateState::Ready;
        return false;
    }
    return true;
}

}  // namespace core
