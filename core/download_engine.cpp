#include "core/download_engine.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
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

// Only the holder of the client-folder lock downloads into the client folder (client_lock.h), so
// a part there that this process does not work on is a leftover of an interrupted one. Elsewhere
// (the launcher's data folder) another process may still be filling it.
bool soleWriter(const Placement& place) {
    return place.root == clientDir();
}

// Whichever way an item ends, this process no longer works on its parts.
struct PartRelease {
    const platform::OwnedFolder& folder;
    const std::string& part;
    const std::string& partial;
    ~PartRelease() {
        if (!part.empty()) releasePartFile(folder, part);
        if (!partial.empty()) releasePartFile(folder, partial);
    }
};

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

    // A part is continued only when the answer can be checked against the file's size and the
    // result against its digest.
    const bool resumable = item.size > 0 && !item.sha256.empty();
    const auto maxPart = static_cast<std::int64_t>(std::min<std::uint64_t>(
        item.size, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    std::string part;     // relative to the folder, once a verified download waits there
    std::string partial;  // the bytes of an unfinished transfer, which the next attempt continues
    std::int64_t counted = 0;  // what onBytes holds for this item
    const PartRelease release{*folder, part, partial};

    auto count = [&](std::int64_t now) {
        if (now != counted && cb.onBytes) cb.onBytes(now - counted);
        counted = now;
    };
    auto fraction = [&](std::int64_t now) {
        if (item.size == 0) return 0.0f;
        return static_cast<float>(
            std::min(static_cast<double>(now) / static_cast<double>(item.size), 1.0));
    };
    auto discard = [&](std::string& rel) {
        if (rel.empty()) return;
        folder->removeFile(rel);
        releasePartFile(*folder, rel);
        rel.clear();
    };
    auto sizeOf = [&](const std::string& rel) {
        return static_cast<std::int64_t>(folder->status(rel).size);
    };
    auto verified = [&](const std::string& rel) {
        if (item.sha256.empty()) return true;
        const std::string digest = sha256Stream(folder->openFile(rel));
        if (digest == item.sha256) return true;
        logWarn("hash mismatch for " + logText(item.relPath) + " (got " +
                (digest.empty() ? std::string("<error>") : digest) + ", expected " + item.sha256 +
                ")");
        return false;
    };

    for (int attempt = 0;; ++attempt) {
        if (isSet(cancel)) {
            count(0);
            discard(part);
            discard(partial);
            return false;
        }
        if (part.empty()) {
            std::FILE* out = nullptr;
            if (resumable && !partial.empty()) {
                if (sizeOf(partial) <= maxPart) out = folder->openForAppend(partial);
            } else if (resumable && attempt == 0) {
                out = claimPartFile(*folder, item.sha256, item.size, soleWriter(place), partial);
            }
            if (!out) discard(partial);
            std::int64_t have = out ? sizeOf(partial) : 0;
            count(have);
            // A part that a killed process had finished needs no transfer at all.
            bool complete = false;
            if (out && have == maxPart) {
                std::fclose(out);
                out = nullptr;
                complete = verified(partial);
                if (!complete) {
                    discard(partial);
                    have = 0;
                    count(0);
                }
            }
            if (!complete && !out) out = createPartFile(*folder, item.sha256, partial);
            if (have > 0 && cb.onFileProgress) cb.onFileProgress(slot, fraction(have));

            Clock::time_point lastProgress = Clock::now();
            DownloadOptions options;
            options.onProgress = [&](std::int64_t now, std::int64_t) {
                if (now > counted) lastProgress = Clock::now();
                count(now);
                if (cb.onFileProgress) cb.onFileProgress(slot, fraction(now));
            };
            options.shouldCancel = [&] {
                return isSet(cancel) ||
                       Clock::now() - lastProgress > std::chrono::milliseconds(stallMs_);
            };
            options.stallSeconds = (stallMs_ + 999) / 1000;
            options.maxBytes = transferLimit(item);
            options.noStore = item.noStore;
            options.resumeFrom = have;
            options.expectedSize = maxPart;
            options.restart = [&](std::string& name) {
                discard(partial);
                std::FILE* f = createPartFile(*folder, item.sha256, partial);
                name = joinPath(folder->path(), partial);
                return f;
            };

            bool ok = complete;
            bool wrong = false;
            if (!complete && !out) {
                logWarn("download failed: cannot create a part file for " + logText(item.relPath));
            } else if (!complete) {
                ok = downloadToStream(session, item.url, out, joinPath(folder->path(), partial),
                                      options);
                wrong = ok && !verified(partial);
                ok = ok && !wrong;
            }
            if (ok) {
                markExecutable(item, joinPath(folder->path(), partial));
                part = partial;
                partial.clear();
                count(sizeOf(part));
            } else if (resumable && !wrong && !partial.empty()) {
                // Kept for the next attempt, and its bytes stay counted: the bar does not jump
                // back for a broken connection.
                count(sizeOf(partial));
            } else {
                count(0);
                discard(partial);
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
            count(0);
            discard(part);
            discard(partial);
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
