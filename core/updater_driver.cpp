#include "core/updater_driver.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "base/file_util.h"
#include "base/lock_file.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/asset_sync.h"
#include "core/client_commit.h"
#include "core/client_data_rules.h"
#include "core/client_lock.h"
#include "core/digest_cache.h"
#include "core/document_trust.h"
#include "core/download_engine.h"
#include "core/format_bytes.h"
#include "core/free_space.h"
#include "core/game_launch.h"
#include "core/localisation.h"
#include "core/manifest.h"
#include "core/safe_text.h"
#include "core/staging_area.h"
#include "core/transfer_progress.h"
#include "core/update_plan.h"
#include "core/update_server.h"
#include "core/zip_merge.h"
#include "platform/file_mode.h"
#include "platform/file_sync.h"
#include "platform/owned_folder.h"

namespace core {

namespace fs = std::filesystem;
using platform::NodeKind;

namespace {

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the progress ticker for the lifetime of the object.
class TickerThread {
  public:
    explicit TickerThread(std::function<void(const std::atomic<bool>&)> loop)
        : thread_([this, loop = std::move(loop)] { loop(running_); }) {}
    ~TickerThread() { stop(); }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Repair: a manifest path goes when it is a file, link or other node, or an empty folder.
bool removeClientFile(platform::OwnedFolder& client, const std::string& path) {
    const NodeKind kind = client.status(path).kind;
    if (kind == NodeKind::missing || kind == NodeKind::unreachable) return false;
    if (kind == NodeKind::folder) return client.list(path).empty() && client.removeTree(path);
    return client.removeFile(path);
}

// The first loose file of the manifest whose folders lead through a link: it cannot be installed,
// so the pass must fail before it deletes or downloads anything.
const std::string* pathThroughLink(const platform::OwnedFolder& client, const Manifest& manifest,
                                   const ClientDataRules& rules) {
    for (const auto& row : manifest) {
        const std::string& path = row.first;
        if (!matchesAnyPattern(baseName(path), rules.clientPatterns)) continue;
        const std::string::size_type slash = path.rfind('/');
        if (slash == std::string::npos) continue;
        const NodeKind kind = client.status(path.substr(0, slash)).kind;
        if (kind == NodeKind::link || kind == NodeKind::unreachable) return &path;
    }
    return nullptr;
}

// Configured client executables always get the execute permission, other loose files when they
// look like programs.
ExecMode looseExecMode(const LauncherConfig& config, const std::string& path) {
    const ClientMap& executables = clientsForThisOs(config);
    const bool named = std::any_of(executables.begin(), executables.end(), [&](const auto& c) {
        return baseName(c.second) == baseName(path);
    });
    return named ? ExecMode::always : ExecMode::ifProgram;
}

// A path from the server, bounded for the status line.
std::string shownPath(const std::string& path) {
    constexpr std::size_t kMaxShown = 120;
    if (path.size() <= kMaxShown) return path;
    std::size_t cut = kMaxShown;
    while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80)
        --cut;  // not inside a UTF-8 sequence
    return path.substr(0, cut) + "...";
}

}  // namespace

const char* updateModeName(UpdateMode mode) {
    switch (mode) {
        case UpdateMode::Repair:
            return "repair";
        case UpdateMode::ClearData:
            return "clearData";
        case UpdateMode::Normal:
            break;
    }
    return "normal";
}

UpdaterDriver::UpdaterDriver(const LauncherConfig& config, const UserSettings& settings,
                             ProgressRecord& progress, std::function<void()> onFinish)
    : config_(config),
      settings_(settings),
      progress_(progress),
      onFinish_(std::move(onFinish)),
      worker_("updater") {}

void UpdaterDriver::start(UpdateMode mode, std::shared_ptr<const Manifest> checked) {
    worker_.stop();  // the pass before is cancelled and waited for before this one is set up
    phase_ = kRunning;
    outcome_ = PassOutcome::None;
    worker_.start(
        [this, mode, checked = std::move(checked)] {
            mode_ = mode;
            bytesDone_ = 0;
            totalFiles_ = 0;
            bytesTotal_ = 0;
            filesDone_ = 0;
            for (int i = 0; i < kSlots; ++i) {
                slotFraction_[i] = 0;
                slotTimeMs_[i] = 0;
            }
            mergePhase_ = false;
            setDetail("");
            passBody(checked);
        },
        /*cancelPrevious=*/true);
}

std::string UpdaterDriver::detail() const {
    std::lock_guard<std::mutex> lock(detailMutex_);
    return detail_;
}

void UpdaterDriver::showStage(const std::string& text) {
    UpdateProgress p;
    p.text = text;
    progress_.write(p);
}

void UpdaterDriver::setDetail(const std::string& text) {
    std::lock_guard<std::mutex> lock(detailMutex_);
    detail_ = text;
}

void UpdaterDriver::passBody(const std::shared_ptr<const Manifest>& checked) {
    progress_.write(UpdateProgress{});
    logInfo(std::string("updater driver start, mode=") + updateModeName(mode_));
    ClientFolderLock lock;
    const LockResult locked = lock.acquire();
    refused_ = locked == LockResult::busy;
    if (refused_) {
        logWarn("update refused: another update of this client is running");
        progress_.setStatusText(tr("updateBusy"));
        settleOutcome();
        return;
    }
    // Never without the lock: another pass could then run at the same time.
    if (locked == LockResult::unavailable) {
        logWarn("update refused: the client folder lock cannot be taken: " +
                logText(clientLockPath(), kLogPathBytes));
        progress_.setStatusText(tr("updateFailedLock", {{"path", clientLockPath()}}));
        settleOutcome();
        return;
    }
    try {
        if (!finishInterruptedUpdate()) {
            settleOutcome();
            return;
        }
        if (mode_ == UpdateMode::ClearData) {
            clearDataPass();
        } else {
            updatePass(checked);
        }
    } catch (const std::exception& e) {
        if (!cancelled()) {
            logError(std::string("update exception: ") + e.what());
            progress_.setStatusText(tr("updateFailed"));
        }
    }
    settleOutcome();
}

// The player's cancel and the start of the merge exclude each other: whichever comes first wins.
bool UpdaterDriver::cancelByPlayer() {
    if (!running()) return false;
    int expected = kRunning;
    if (!phase_.compare_exchange_strong(expected, kCancelledByPlayer)) {
        if (expected == kCommitted)
            logInfo("update not cancelled: it is past the point where it can stop");
        return expected == kCancelledByPlayer;
    }
    cancel();
    return true;
}

bool UpdaterDriver::commit() {
    int expected = kRunning;
    return phase_.compare_exchange_strong(expected, kCommitted) || expected == kCommitted;
}

// Every pass that is not cancelled ends with a result in the record; one that is says so only
// when the player asked for it, since a pass cancelled at shutdown is seen by no one.
void UpdaterDriver::settleOutcome() {
    const UpdateProgress p = progress_.snapshot();
    if (p.done || p.failed) {
        outcome_ = p.done ? PassOutcome::Done : PassOutcome::Failed;
        return;
    }
    outcome_ = PassOutcome::Cancelled;
    if (phase_ == kCancelledByPlayer) {
        logInfo("update cancelled; verified files are kept for the next pass");
        progress_.setStatusText(tr("updateCancelled"));
    }
}

void UpdaterDriver::updatePass(const std::shared_ptr<const Manifest>& checked) {
    const CancelFn cancelFn = [this] { return cancelled(); };
    if (!checked) showStage(tr("fetchingManifest"));
    const ClientDataRules rules = fetchClientDataRules(config_.updaterUrl, cancelFn);
    const AssetPlan assetPlan = planAssets(config_, cancelFn);
    // Passed the same trust checks as a fetch here would; only its transfer is saved.
    std::optional<Manifest> fetched;
    if (checked) {
        logInfo("client manifest: the one the check that started this update fetched");
    } else {
        fetched = fetchClientManifest(config_.updaterUrl, cancelFn);
    }
    const Manifest* manifest = checked ? checked.get() : fetched ? &*fetched : nullptr;
    if (!manifest) {
        if (cancelled()) return;
        if (lastDocumentUntrusted()) {
            logWarn("update failed: client manifest not signed by a trusted key");
            progress_.setStatusText(tr("updateFailedUntrusted"));
            return;
        }
        logWarn("update failed: client manifest unreachable/invalid");
        progress_.setStatusText(tr("updateFailedManifest"));
        return;
    }
    logInfo("client manifest parsed, " + std::to_string(manifest->size()) + " entries");
    // A pass cancelled at shutdown must not start deleting for a repair it will not finish.
    if (cancelled()) return;

    ensureDir(clientDir());
    platform::OwnedFolder client(clientDir());
    // The reserved folders are ours: a link or file planted in the place of one goes, never what
    // it points to.
    reclaimStagingArea(client);
    if (const std::string* outside = pathThroughLink(client, *manifest, rules)) {
        logWarn("update failed: " + logText(*outside, kLogPathBytes) +
                " leads outside the client folder (a folder on its way is a link)");
        progress_.setStatusText(tr("updateFailedOutside", {{"path", shownPath(*outside)}}));
        return;
    }

    showStage(tr("checkingFiles"));
    SharedEntryDigests zipDigests;
    if (mode_ == UpdateMode::Repair) {
        repairPatternPass(client, rules.clientPatterns);
        int removed = 0;
        for (const auto& entry : *manifest) {
            if (removeClientFile(client, entry.first)) ++removed;
        }
        logInfo("repair manifest pass: removed " + std::to_string(removed) + " files");
        zipDigests = std::make_shared<const EntryDigests>(hashDataZipEntries(dataZipPath()));
    } else {
        zipDigests = cachedDataZipHashes(dataZipPath());
    }

    // The plan is used up as the pass goes: its items move into the downloads, its content list
    // into the new archive. Nothing holds a file's record twice, which bounds a large client's
    // memory.
    UpdatePlan plan = buildUpdatePlan(clientFilesBase(config_.updaterUrl), *manifest, rules,
                                      *zipDigests, clientDir(), stagingDir());
    zipDigests.reset();
    for (const std::string& path : plan.staleStaged)
        client.removeFile(stagedFileRel(path));
    logInfo("client files plan: " + std::to_string(plan.downloads.size()) + " downloads, " +
            std::to_string(plan.contentEntries.size()) + " content entries, " +
            std::to_string(plan.totalBytes) + " bytes");
    if (const auto shortfall = spaceShortfall(
            bytesPassWrites(plan, *manifest, dataZipPath(), stagingDir(), assetPlan.items),
            clientDir())) {
        logWarn("update failed: not enough free space (" + std::to_string(shortfall->needed) +
                " bytes needed, " + std::to_string(shortfall->available) + " free)");
        progress_.setStatusText(
            tr("updateFailedSpace", {{"need", formatBytes(shortfall->needed)},
                                     {"free", formatBytes(shortfall->available)}}));
        return;
    }
    const bool needStaging = !plan.downloads.empty();
    totalFiles_ = static_cast<int>(plan.downloads.size() + assetPlan.items.size());
    for (const DownloadItem& item : assetPlan.items)
        bytesTotal_ += static_cast<std::int64_t>(expectedBytes(item));
    for (const PlanItem& p : plan.downloads)
        bytesTotal_ += static_cast<std::int64_t>(expectedBytes(p.item));
    if (totalFiles_ == 0 && !plan.needMerge && plan.stagedLoose.empty()) {
        if (commit()) finish();
        return;
    }

    progress_.write(UpdateProgress{0, 0, tr("loading"), 0, false, false, 0, bytesTotal_, -1});
    TickerThread ticker([this](const std::atomic<bool>& running) { tickerLoop(running); });
    std::vector<DownloadItem> failed;
    if (totalFiles_ > 0) failed = downloadRun(plan, assetPlan, needStaging);
    if (cancelled()) return;

    std::vector<DownloadItem> soft;
    std::vector<DownloadItem> hard;
    for (const DownloadItem& item : failed)
        (item.destDir == assetsDir() ? soft : hard).push_back(item);
    for (const DownloadItem& item : soft)
        logWarn("launcher asset failed (soft): " + logText(item.relPath));

    std::string errorKey;
    TrParams errorParams;
    if (!hard.empty()) {
        logWarn("update failed, " + std::to_string(hard.size()) + " files");
        for (const DownloadItem& item : hard)
            logWarn("  failed file: " + logText(item.relPath));
        errorKey = "updateFailedFiles";
        errorParams["n"] = std::to_string(hard.size());
    } else if (!commit()) {
        return;  // the player cancelled first
    } else {
        mergePhase_ = true;
        std::string error;
        if (!applyUpdate(plan, *manifest, error)) {
            logError("data.zip merge failed: " + logText(error, kLogPathBytes));
            errorKey = "updateFailedMerge";
        }
    }
    ticker.stop();

    if (!errorKey.empty()) {
        progress_.setStatusText(tr(errorKey, errorParams));
        return;
    }
    removeStagingArea(client);
    if (!assetPlan.items.empty() && soft.empty()) {
        platform::OwnedFolder data(launcherDataDir());
        removeStaleStaging(data);
    }
    if (backgroundNeedsReload(assetPlan, soft, config_)) assetsChanged_ = true;
    logInfo("update finished");
    finish();
}

std::vector<DownloadItem> UpdaterDriver::downloadRun(UpdatePlan& plan, const AssetPlan& assets,
                                                     bool needStaging) {
    platform::OwnedFolder client(clientDir());
    if (needStaging && !ensureOwnFolders(client, kStagedFilesFolder)) {
        throw std::runtime_error("cannot create staging dir");
    }
    DownloadCallbacks callbacks;
    callbacks.onFileStart = [this](const std::string& relPath, int slot) {
        slotFraction_[slot] = 0;
        slotTimeMs_[slot] = nowMs();
        setDetail(tr("downloading", {{"path", baseName(relPath)}}));
    };
    callbacks.onBytes = [this](std::int64_t delta) { bytesDone_ += delta; };
    callbacks.onFileProgress = [this](int slot, float fraction) {
        slotFraction_[slot] = fraction;
        slotTimeMs_[slot] = nowMs();
    };
    callbacks.onFileDone = [this](const std::string&, int slot) {
        slotFraction_[slot] = 1;
        slotTimeMs_[slot] = nowMs();
        ++filesDone_;
    };
    callbacks.onFileFailed = [](const std::string& relPath) {
        logWarn("download failed (all retries exhausted): " + logText(relPath));
    };
    DownloadEngine engine(downloadWorkerCount(), 3, kFileStallMs, callbacks);
    for (const DownloadItem& item : assets.items)
        engine.add(item);
    // The items move into the engine; of the plan's downloads the switch needs only the loose
    // files' names.
    std::deque<PlanItem> loose;
    for (; !plan.downloads.empty(); plan.downloads.pop_front()) {
        DownloadItem item = std::move(plan.downloads.front().item);
        if (plan.downloads.front().kind == PlanItemKind::looseFile) {
            item.exec = looseExecMode(config_, item.relPath);
            loose.emplace_back().item.relPath = item.relPath;
        }
        engine.add(std::move(item));
    }
    plan.downloads = std::move(loose);
    return engine.runAll(&worker_.cancelFlag());
}

void UpdaterDriver::tickerLoop(const std::atomic<bool>& tickerRunning) {
    const auto start = std::chrono::steady_clock::now();
    const auto secondsNow = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    SpeedMeter meter;
    meter.add(0, 0);
    while (tickerRunning && !cancelled()) {
        // Sleep in slices so that stopping never waits for a whole tick; a stopped ticker
        // must not write over the outcome.
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!tickerRunning || cancelled()) return;
        }
        // Bytes of a failed attempt are taken back; the count never goes below nothing.
        const std::int64_t bytes = std::max<std::int64_t>(bytesDone_, 0);
        meter.add(secondsNow(), bytes);
        UpdateProgress p;
        // A file without a size may bring more than it was counted at.
        p.bytesTotal = std::max(bytesTotal_, bytes);
        p.bytesDone = bytes;
        if (p.bytesTotal > 0) {
            p.overallFraction = byteFraction(bytes, p.bytesTotal);
        } else if (totalFiles_ > 0) {  // nothing but empty files
            p.overallFraction = std::min(static_cast<float>(filesDone_) / totalFiles_, 1.0f);
        }
        if (mergePhase_) {
            p.fileFraction = 1;
            p.secondsLeft = 0;
        } else {
            const std::int64_t t = nowMs();
            for (int i = 0; i < kSlots; ++i) {
                if (t - slotTimeMs_[i] <= 2000)
                    p.fileFraction = std::max<float>(p.fileFraction, slotFraction_[i]);
            }
            p.bytesPerSecond = meter.bytesPerSecond();
            p.secondsLeft = secondsLeft(p.bytesTotal - bytes, p.bytesPerSecond);
        }
        p.text = detail();
        progress_.write(p);
    }
}

bool UpdaterDriver::applyUpdate(UpdatePlan& plan, const Manifest& manifest, std::string& error) {
    platform::OwnedFolder client(clientDir());
    const std::string zipName = fs::path(dataZipPath()).filename().string();
    ClientCommit change;
    // The new archive is built beside the old one and switched with the loose files.
    MergeRequest request;
    if (plan.needMerge && !plan.contentEntries.empty()) {
        setDetail(tr("merging"));
        request.dataZipPath = dataZipPath();
        request.stagingDir = stagingDir();
        request.entries = std::move(plan.contentEntries);
        forgetDataZipHashes(request.dataZipPath);  // room for the build, the largest step
        std::string built;
        if (!zip_build(request, built, &error)) return false;
        change.moves.emplace_back(built, zipName);
    } else if (plan.needMerge) {
        change.removals.push_back(zipName);  // the manifest no longer has content entries
    }
    std::vector<std::string> loose;
    for (const PlanItem& p : plan.downloads) {
        if (p.kind == PlanItemKind::looseFile) loose.push_back(p.item.relPath);
    }
    for (const std::string& path : plan.stagedLoose) {
        // Staged by an earlier pass, maybe under other rules: it gets what a download would.
        const std::string staged = joinPath(clientDir(), stagedFileRel(path));
        const ExecMode exec = looseExecMode(config_, path);
        if (exec == ExecMode::always ||
            (exec == ExecMode::ifProgram && platform::hasExecutableHeader(staged))) {
            platform::makeExecutable(staged);
        }
        loose.push_back(path);
    }
    for (const std::string& path : loose) {
        change.moves.emplace_back(stagedFileRel(path), path);
        // Best effort: what the record will move must survive a power cut too.
        platform::syncFile(joinPath(clientDir(), stagedFileRel(path)));
    }

    // What can be seen to fail now fails before the client changes at all.
    auto dropBuilt = [&] {
        if (!change.moves.empty() && change.moves.front().second == zipName)
            client.removeFile(change.moves.front().first);
    };
    for (const auto& [from, to] : change.moves) {
        const NodeKind kind = client.status(to).kind;
        if (kind == NodeKind::folder || kind == NodeKind::unreachable) {
            error = to == zipName ? "cannot replace " + dataZipPath() + " (not a file)"
                                  : "cannot put " + to + " in place (not a file)";
            dropBuilt();
            return false;
        }
    }
    for (const std::string& rel : change.removals) {
        if (client.status(rel).kind == NodeKind::folder) {
            error = "cannot remove obsolete " + dataZipPath();
            return false;
        }
    }
    if (!commitClient(client, change, error)) {
        if (!commitPending(client)) dropBuilt();
        return false;
    }
    // Every entry of the new archive is one the pass verified against the manifest: the first
    // check after an update need not hash it again.
    if (!request.entries.empty()) {
        EntryDigests built;
        for (const std::string& name : request.entries) {
            if (const auto it = manifest.find(name); it != manifest.end())
                built.emplace_hint(built.end(), name, it->second.sha256);
        }
        rememberDataZipHashes(dataZipPath(), std::move(built));
    }
    return true;
}

bool UpdaterDriver::finishInterruptedUpdate() {
    platform::OwnedFolder client(clientDir());
    if (completePendingCommit(client) != PendingCommit::failed) return true;
    progress_.setStatusText(tr("updateFailed"));
    return false;
}

void UpdaterDriver::finish() {
    if (clientExeExists(config_, settings_)) {
        progress_.write(UpdateProgress{1, 1, tr("upToDate"), 0, true, false});
    } else {
        progress_.setStatusText(tr("clientMissing"));
    }
    if (!cancelled() && onFinish_) onFinish_();
}

void UpdaterDriver::repairPatternPass(platform::OwnedFolder& client,
                                      const std::vector<std::string>& clientPatterns) {
    int removed = 0;
    for (const platform::FolderEntry& entry : client.list("")) {
        if (entry.kind != NodeKind::file) continue;
        if (!matchesAnyPattern(entry.name, clientPatterns)) continue;
        if (client.removeFile(entry.name)) ++removed;
    }
    logInfo("repair pattern pass: removed " + std::to_string(removed) + " files");
    client.removeFile("data.zip.tmp");  // left by a merge of an earlier version
    removeStagingArea(client);
}

void UpdaterDriver::clearDataPass() {
    const ClientDataRules rules =
        fetchClientDataRules(config_.updaterUrl, [this] { return cancelled(); });
    if (cancelled() || !commit()) return;
    int removed = 0;
    platform::OwnedFolder client(clientDir());
    for (const platform::FolderEntry& entry : client.list("")) {
        // A link goes as a link, whatever it points to.
        const bool linked = entry.kind == NodeKind::link;
        const bool userData =
            ((entry.kind == NodeKind::folder || linked) && isUserDataDir(entry.name, rules)) ||
            ((entry.kind == NodeKind::file || linked) && isUserDataFile(entry.name, rules));
        if (userData && client.removeTree(entry.name)) ++removed;
    }
    logInfo("clear data pass: removed " + std::to_string(removed) + " entries");
    finish();
}

}  // namespace core
