#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/download_item.h"
#include "core/http_client.h"

// Parallel downloads checked against their SHA-256 before they replace the target file. Each
// file goes to a part file of its own in the owned folder's reserved folder first
// (staging_area.h); a failed attempt is retried after a back-off of 500 ms, 1 s, 2 s, ... Only
// the replace is retried when the verified file cannot be moved into place, and not even that
// when a folder on the target's way is a link. A file whose size and digest are known is
// continued where a broken attempt, or an interrupted download of an earlier run, left its part
// (a Range request); the digest over the whole part still decides, and a part that fails it is
// gone, so the next attempt starts from zero. An item that ends (placed, failed or cancelled)
// leaves no part behind.
namespace core {

// Each callback may be empty. All run on worker threads, concurrently for different slots.
struct DownloadCallbacks {
    // A worker took the item, before its first attempt.
    std::function<void(const std::string& relPath, int slot)> onFileStart;
    // New bytes (positive) or bytes of a failed or abandoned attempt taken back (negative). The
    // bytes of a part that is continued count from the start of the attempt that continues it.
    std::function<void(std::int64_t delta)> onBytes;
    // Bytes so far / size, capped at 1; 0 when the size is not known.
    std::function<void(int slot, float fraction)> onFileProgress;
    // The verified file is in its final place.
    std::function<void(const std::string& relPath, int slot)> onFileDone;
    // Every attempt failed.
    std::function<void(const std::string& relPath)> onFileFailed;
};

class DownloadEngine {
  public:
    // workers is clamped to 1..6, retries to >= 0 (attempts = retries + 1), stallMs to >= 1000.
    DownloadEngine(int workers, int retries, int stallMs, DownloadCallbacks callbacks);

    void add(DownloadItem item);

    // Downloads every queued item on min(workers, items) threads with slots 0..n-1 and returns
    // the items that did not end in place, in the order they finished. Items never started
    // because of cancellation are not returned. cancel may be null.
    std::vector<DownloadItem> runAll(const std::atomic<bool>* cancel);

    // One item with its retries; true when the verified file is in place. The session's
    // connection and CA store are reused; the overload without one makes its own.
    bool downloadVerified(HttpSession& session, const DownloadItem& item, int slot,
                          const std::atomic<bool>* cancel) const;
    bool downloadVerified(const DownloadItem& item, int slot,
                          const std::atomic<bool>* cancel) const;

    int workers() const { return workers_; }
    int retries() const { return retries_; }
    int stallMs() const { return stallMs_; }

  private:
    int workers_;
    int retries_;
    int stallMs_;
    DownloadCallbacks callbacks_;
    std::deque<DownloadItem> items_;  // grows without copying what it holds
};

inline constexpr int kMaxDownloadWorkers = 6;

}  // namespace core
