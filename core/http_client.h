#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

// HTTPS requests with the launcher's conventions: HTTPS only (also after redirects), peer and
// host verified, TLS 1.2 or newer, user agent "BrevaneLauncher/2.0", at most 30 redirects.
// BREVANE_CA_BUNDLE, when set, names the PEM file of trusted CAs (and a certificate without a
// reachable revocation list is then accepted, as a private CA has none).
namespace core {

using CancelFn = std::function<bool()>;

struct DownloadOptions {
    std::function<void(std::int64_t bytesNow, std::int64_t bytesTotal)> onProgress;
    CancelFn shouldCancel;
    int stallSeconds = 0;       // > 0: abort below kStallBytesPerSecond for this long
    std::int64_t maxBytes = 0;  // > 0: abort once more than this has arrived
    bool noStore = false;       // send "Cache-Control: no-store"
    // > 0: the stream already holds the file's first resumeFrom bytes, opened for appending, and
    // only the rest is asked for with a Range request. Only a 206 answer that starts there and
    // names expectedSize as the total (when it names one and expectedSize > 0) is appended. A
    // server that sends the whole file instead has it written into the stream restart gives; one
    // that refuses the range or answers for other bytes is asked again for the whole file, into
    // restart's stream too. maxBytes and bytesNow count the bytes in the file, old ones included.
    std::int64_t resumeFrom = 0;
    std::int64_t expectedSize = 0;
    // A new, empty stream for the whole file and its name (for messages), once the old stream is
    // closed; null when none can be made, which fails the transfer.
    std::function<std::FILE*(std::string& name)> restart;
};

inline constexpr std::size_t kMaxBodyBytes = 8388608;
// A transfer slower than this over a whole stall window could not finish a file of any size in
// reasonable time: it counts as stalled (60 s for client files: under 60 KiB in a minute).
inline constexpr long kStallBytesPerSecond = 1024;

// Once per process before any transfer, and its counterpart after the last one.
void initHttp();
// The start-up log's warning when the TLS library cannot serve this system, else empty. hasTls:
// the library was built with TLS; tlsLibrary: its name and version (may be null);
// requiredBackend: the one HTTPS must use here (platform::requiredTlsBackend), null for any.
std::string tlsBackendWarning(bool hasTls, const char* tlsLibrary, const char* requiredBackend);
void cleanupHttp();

// One libcurl easy handle kept across transfers: a download worker makes one and reuses it for
// every file, so the CA store is loaded once rather than per file.
class HttpSession {
  public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;
    void* handle() const { return handle_; }

  private:
    void* handle_;
};

// GET into memory (capped at kMaxBodyBytes). Throws std::runtime_error with the finished message.
std::string httpGet(const std::string& url, long timeoutSeconds, const CancelFn& shouldCancel);
// httpGet that logs a failure (unless cancelled) and returns nothing instead of throwing.
std::optional<std::string> tryHttpGet(const std::string& url, long timeoutSeconds,
                                      const CancelFn& shouldCancel);

// Streams the body into path (created or truncated). Logs its failure and returns false.
bool downloadToFile(const std::string& url, const std::string& path,
                    const DownloadOptions& options);
bool downloadToFile(HttpSession& session, const std::string& url, const std::string& path,
                    const DownloadOptions& options);
// The same into a file the caller opened (and named, for messages); the stream is closed (also
// one that options.restart gave in its place).
bool downloadToStream(HttpSession& session, const std::string& url, std::FILE* file,
                      const std::string& name, const DownloadOptions& options);

// Percent-encodes everything but letters, digits, "-._~" and "/".
std::string urlEncodePath(const std::string& text);
// base + "/" + urlEncodePath(relPath) + "?hash=" + sha256
std::string fileUrl(const std::string& base, const std::string& relPath, const std::string& sha256);
// prefix + libcurl's text for code + suffix, plus a hint for TLS failures.
std::string composeCurlError(const std::string& prefix, int code, const std::string& suffix);

// Whether a Content-Range header value ("bytes 100-199/200", "bytes 100-199/*") answers a request
// for the bytes from `from` on: it starts there and, when both are known, names expectedSize as
// the total.
bool continuesAt(const std::string& contentRange, std::int64_t from, std::int64_t expectedSize);

}  // namespace core
