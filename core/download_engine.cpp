#include "core/download_engine.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/file_util.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/safe_text.h"
#include "core/sha256.h"
#include "core/staging_area.h"
#include "platform/file_mode.h"
#include "platform/owned_folder.h"

namespace core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBackoffBaseMs = 500;
constexpr int kBackoffSliceMs = 50;
// Keeps the shift defined for absurd retry counts; 500 ms << 16 is already nine hours.
constexpr int kMaxBackoffShift = 16;

bool isSet(const std::atomic<bool>* flag) {
    return flag && flag->load();
}

// Sleeps in short slices so that a cancel request is seen within one slice.
void backOff(int attempt, const std::atomic<bool>* cancel) {
    const auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(kBackoffBaseMs)
                                                << std::min(attempt, kMaxBackoffShift));
    const auto deadline = Clock::now() + wait;
    while (!isSet(cancel)) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(left, std::chrono::milliseconds(kBackoffSliceMs)));
    }
}

// Linux keeps an execute permission that a download does not carry; Play needs it.
void markExecutable(const DownloadItem& item, const std::string& part) {
    if (item.exec == ExecMode::always ||
        (item.exec == ExecMode::ifProgram && platform::hasExecutableHeader(part))) {
        platform::makeExecutable(part);
    }
}

// Where an item's file goes: the folder the launcher owns, the launcher's own folders from it
// down to destDir, and the target relative to it.
struct Placement {
    std::string root;
    std::string ownFolders;
    std::string target;
};

bool placementOf(const DownloadItem& item, Placement& out) {
    const std::string dest = item.destDir.empty() ? clientDir() : item.destDir;
    out.root = item.root.empty() ? dest : item.root;
    out.ownFolders.clear();
    if (dest != out.root) {
        const std::size_t n = out.root.size();
        if (dest.compare(0, n, out.root) != 0 || n >= dest.size() ||
            (dest[n] != '/' && dest[n] != '\\')) {
            return false;
        }
        out.ownFolders = dest.substr(n + 1);
        std::replace(out.ownFolders.begin(), out.ownFolders.end(), '\\', '/');
    }
    out.target = out.ownFolders.empty() ? item.relPath : out.ownFolders + "/" + item.relPath;
    return true;
}

}  // namespace

DownloadEngine::DownloadEngine(int workers, int retries, int stallMs, DownloadCallbacks callbacks)
    : workers_(std::clamp(workers, 1, kMaxDownloadWorkers)),
      retries_(std::max(retries, 0)),
      stallMs_(std::max(stallMs, 1000)),
      callbacks_(std::move(callbacks)) {}

void DownloadEngine::add(DownloadItem item) {
    items_.push_back(std::move(item));
}

bool DownloadEngine::downloadVerified(const DownloadItem& item, int slot,
                                      const std::atomic<bool>* cancel) const {
    HttpSession session;
    return downloadVerified(session, item, slot, cancel);
}

bool DownloadEngine::downloadVerified(HttpSession& session, const DownloadItem& item, int slot,
                                      const std::atomic<bool>* cancel) const {
    const DownloadCallbacks& cb = callbacks_;
    // Parts go to the reserved folder of the owned folder (staging_area.h), never beside the
    // target, whose name a manifest may give to another file; nothing is followed through a link.
    Placement place;
    std::unique_ptr<platform::OwnedFolder> folder;
    if (placementOf(item, place) && ensureDir(place.root)) {
        folder = std::make_unique<platform::OwnedFolder>(place.root);
    }
    if (!folder || !folder->isOpen() || !ensureOwnFolders(*folder, place.ownFolders)) {
        logWarn("download failed: cannot prepare the folder of " + logText(item.relPath));
        if (cb.onFileFailed) cb.onFileFailed(item.relPath);
        return false;
    }

    auto giveBack = [&](std::int64_t bytes) {
        if (bytes > 0 && cb.onBytes) cb.onBytes(-bytes);
    };

    std::string part;  // relative to the folder, once a verified download waits there
    std::int64_t kept = 0;
    for (int attempt = 0;; ++attempt) {
        if (isSet(cancel)) {
            if (!part.empty()) {
                giveBack(kept);
                folder->removeFile(part);
            }
            return false;
        }
        if (part.empty()) {
            std::int64_t got = 0;
            Clock::time_point lastProgress = Clock::now();

            DownloadOptions options;
            options.onProgress = [&](std::int64_t now, std::int64_t) {
                const std::int64_t delta = now - got;
                if (delta > 0) {
                    got = now;
                    lastProgress = Clock::now();
                    if (cb.onBytes) cb.onBytes(delta);
                }
                if (cb.onFileProgress) {
                    float fraction = 0.0f;
                    if (item.size > 0) {
                        fraction = static_cast<float>(std::min(
                            static_cast<double>(now) / static_cast<double>(item.size), 1.0));
                    }
                    cb.onFileProgress(slot, fraction);
                }
            };
            options.shouldCancel = [&] {
                return isSet(cancel) ||
                       Clock::now() - lastProgress > std::chrono::milliseconds(stallMs_);
            };
            options.stallSeconds = (stallMs_ + 999) / 1000;
            options.maxBytes = transferLimit(item);
            options.noStore = item.noStore;

            std::string attemptPart;
            std::FILE* out = createPartFile(*folder, item.sha256, attemptPart);
            const std::string partPath = joinPath(folder->path(), attemptPart);
            bool ok = out != nullptr;
            if (!ok) {
                logWarn("download failed: cannot create a part file for " + logText(item.relPath));
            } else {
                ok = downloadToStream(session, item.url, out, partPath, options);
            }
            if (ok && !item.sha256.empty()) {
                const std::string digest = sha256Stream(folder->openFile(attemptPart));
                if (digest != item.sha256) {
                    logWarn("hash mismatch for " + logText(item.relPath) + " (got " +
                            (digest.empty() ? std::string("<error>") : digest) + ", expected " +
                            item.sha256 + ")");
                    ok = false;
                }
            }
            if (ok) {
                markExecutable(item, partPath);
                part = attemptPart;
                kept = got;
            } else {
                giveBack(got);
                if (!attemptPart.empty()) folder->removeFile(attemptPart);
            }
        }
        bool hopeless = false;
        if (!part.empty()) {
            // The rename replaces a file, link or FIFO at the target, never what a link points to.
            if (folder->rename(part, place.target)) {
                if (cb.onFileDone) cb.onFileDone(item.relPath, slot);
                return true;
            }
            hopeless = folder->status(place.target).kind == platform::NodeKind::unreachable;
            if (hopeless) {
                logWarn("not installed: " + logText(item.relPath) +
                        " - a folder on its way is a link or not a folder");
            } else {
                logWarn("could not replace " + logText(item.relPath) +
                        " - the game may still be running (file in use)");
            }
        }
        if (!hopeless && attempt < retries_ && !isSet(cancel)) backOff(attempt, cancel);
        if (hopeless || attempt + 1 > retries_) {
            if (!part.empty()) {
                giveBack(kept);
                folder->removeFile(part);
            }
            if (cb.onFileFailed) cb.onFileFailed(item.relPath);
            return false;
        }
    }
}

std::vector<DownloadItem> DownloadEngine::runAll(const std::atomic<bool>* cancel) {
    const std::size_t count = items_.size();
    const std::size_t n = std::min(static_cast<std::size_t>(workers_), count);
    std::vector<DownloadItem> failed;
    if (n == 0) return failed;

    std::atomic<std::size_t> next{0};
    std::mutex failedMutex;
    auto worker = [&](int slot) {
        // One handle for the worker's life: its connection and CA store serve every file.
        HttpSession session;
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count || isSet(cancel)) return;
            const DownloadItem& item = items_[index];
            if (callbacks_.onFileStart) callbacks_.onFileStart(item.relPath, slot);
            bool ok = false;
            try {
                ok = downloadVerified(session, item, slot, cancel);
            } catch (const std::exception& e) {
                logWarn("download exception for " + logText(item.relPath) + ": " + e.what());
            } catch (...) {
                logWarn("download exception for " + logText(item.relPath) + ": unknown exception");
            }
            if (!ok) {
                std::lock_guard<std::mutex> lock(failedMutex);
                failed.push_back(item);
            }
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(n);
    try {
        for (std::size_t slot = 0; slot < n; ++slot) {
            threads.emplace_back(worker, static_cast<int>(slot));
        }
    } catch (const std::system_error& e) {
        logWarn(std::string("download: could not start a worker thread: ") + e.what());
    }
    // Without any thread the queue would silently stay undone; work through it here instead.
    if (threads.empty()) worker(0);
    for (std::thread& t : threads)
        t.join();
    return failed;
}

}  // namespace core
