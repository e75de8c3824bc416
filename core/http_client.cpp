#include "core/http_client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <curl/curl.h>

#include "base/log.h"
#include "core/safe_text.h"
#include "platform/os.h"
#include "platform/signals.h"

namespace core {

namespace {

constexpr const char* kUserAgent = "BrevaneLauncher/2.0";
constexpr long kMaxRedirects = 30;

const char* caBundle() {
    const char* v = std::getenv("BREVANE_CA_BUNDLE");
    return v && *v ? v : nullptr;
}

void applyConventions(CURL* h, const std::string& url, long timeoutSeconds) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    if (timeoutSeconds > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT, timeoutSeconds);
    if (const char* ca = caBundle()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, ca);
        // Only Schannel checks revocation, and fails a private CA that publishes no list.
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    }
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
};

struct EasyHandle {
    CURL* h = curl_easy_init();
    ~EasyHandle() { curl_easy_cleanup(h); }
};

struct BodySink {
    CURL* handle = nullptr;
    std::string body;
    bool encoded = false;  // the latest response's body comes compressed
    bool sized = false;
};

// Sized once when the body starts: grown by doubling, a large document would be copied several
// times over. A compressed one is larger than its length says; one that passes the guess grows
// as before.
void reserveBody(BodySink& sink) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length <= 0)
        return;
    // The client manifest, mostly hex digests, packs to about a third of its text.
    constexpr curl_off_t kPackedShare = 4;
    const curl_off_t limit = static_cast<curl_off_t>(kMaxBodyBytes);
    const curl_off_t expected = sink.encoded ? std::min(length, limit / kPackedShare) * kPackedShare
                                             : std::min(length, limit);
    sink.body.reserve(static_cast<std::size_t>(expected));
}

size_t appendToBody(char* data, size_t size, size_t count, void* userp) {
    auto* sink = static_cast<BodySink*>(userp);
    const size_t n = size * count;
    if (!sink->sized) {
        sink->sized = true;
        reserveBody(*sink);
    }
    if (sink->body.size() + n > kMaxBodyBytes) return 0;
    sink->body.append(data, n);
    return n;
}

int cancelOnly(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const CancelFn*>(userp);
    return (*cancel)() ? 1 : 0;
}

struct FileSink {
    std::FILE* file = nullptr;
    std::int64_t written = 0;
    std::int64_t maxBytes = 0;
    const DownloadOptions* options = nullptr;
    std::string* name = nullptr;
    // The file's bytes before this answer's body: resumeFrom while the rest is asked for.
    std::int64_t base = 0;
    // Set while the answer to a Range request is still to be judged, at its first body byte.
    bool judging = false;
    // The answer did not continue the file: the transfer was stopped to ask for all of it.
    bool refused = false;
    long status = 0;  // of the latest response; a redirect's is replaced by the next one's
    std::string contentRange;
};

bool startsWithNoCase(const std::string& text, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) !=
                                    static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

size_t noteBodyHeader(char* data, size_t size, size_t count, void* userp) {
    auto* sink = static_cast<BodySink*>(userp);
    const size_t n = size * count;
    const std::string line(data, n);
    if (line.compare(0, 5, "HTTP/") == 0) {
        sink->encoded = false;
    } else if (startsWithNoCase(line, "content-encoding:")) {
        const std::string coding = trimmed(line.substr(17));
        sink->encoded = !coding.empty() && !startsWithNoCase(coding, "identity");
    }
    return n;
}

size_t readHeader(char* data, size_t size, size_t count, void* userp) {
    auto* sink = static_cast<FileSink*>(userp);
    const size_t n = size * count;
    const std::string line(data, n);
    if (line.compare(0, 5, "HTTP/") == 0) {
        const std::size_t space = line.find(' ');
        sink->status = space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
        sink->contentRange.clear();
    } else if (startsWithNoCase(line, "content-range:")) {
        sink->contentRange = trimmed(line.substr(14));
    }
    return n;
}

// The stream starts over for the whole file.
bool restartSink(FileSink& sink) {
    if (sink.file) std::fclose(sink.file);
    sink.file = sink.options->restart ? sink.options->restart(*sink.name) : nullptr;
    sink.written = 0;
    sink.base = 0;
    return sink.file != nullptr;
}

// What the answer to a Range request means for the stream: the rest of the file, appended; the
// whole file, written into a new stream; or neither (false, refused set).
bool takeAnswer(FileSink& sink) {
    const std::string path = logText(*sink.name, kLogPathBytes);
    const std::string at = std::to_string(sink.base);
    if (sink.status == 206 &&
        continuesAt(sink.contentRange, sink.base, sink.options->expectedSize)) {
        logInfo("resuming " + path + " at " + at + " bytes");
        return true;
    }
    if (sink.status >= 200 && sink.status < 300 && sink.status != 206) {
        logInfo("the server ignored the range for " + path + " and sends the whole file");
        return restartSink(sink);
    }
    logInfo("the server did not resume " + path + " at " + at + " bytes (HTTP " +
            std::to_string(sink.status) + ", " + logText(sink.contentRange) +
            "); downloading it whole");
    sink.refused = true;
    return false;
}

size_t writeToFile(char* data, size_t size, size_t count, void* userp) {
    auto* sink = static_cast<FileSink*>(userp);
    const size_t n = size * count;
    if (sink->judging) {
        sink->judging = false;
        if (!takeAnswer(*sink)) return 0;
    }
    if (sink->maxBytes > 0 && sink->written + static_cast<std::int64_t>(n) > sink->maxBytes)
        return 0;
    const size_t done = std::fwrite(data, 1, n, sink->file);
    sink->written += static_cast<std::int64_t>(done);
    return done;
}

int downloadProgress(void* userp, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    const auto* sink = static_cast<const FileSink*>(userp);
    const DownloadOptions* options = sink->options;
    if (options->shouldCancel && options->shouldCancel()) return 1;
    if (options->onProgress) options->onProgress(sink->written, total > 0 ? sink->base + total : 0);
    return 0;
}

}  // namespace

void initHttp() {
    platform::ignoreBrokenPipe();
    curl_global_init(CURL_GLOBAL_ALL);
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info) return;
    logInfo(std::string("curl ") + (info->version ? info->version : "?") +
            ", TLS backend: " + (info->ssl_version ? info->ssl_version : "<none>"));
    const std::string warning = tlsBackendWarning((info->features & CURL_VERSION_SSL) != 0,
                                                  info->ssl_version, platform::requiredTlsBackend);
    if (!warning.empty()) logWarn(warning);
}

std::string tlsBackendWarning(bool hasTls, const char* tlsLibrary, const char* requiredBackend) {
    if (requiredBackend) {
        if (hasTls && tlsLibrary && std::strstr(tlsLibrary, requiredBackend)) return "";
        return std::string("curl is NOT using the ") + requiredBackend +
               " TLS backend - HTTPS will likely fail on Windows (no CA bundle is shipped). "
               "Rebuild curl with " +
               requiredBackend + ".";
    }
    if (hasTls) return "";
    return "curl has no TLS support - every HTTPS request will fail. Install a libcurl built with "
           "TLS.";
}

void cleanupHttp() {
    curl_global_cleanup();
}

HttpSession::HttpSession() : handle_(curl_easy_init()) {}
HttpSession::~HttpSession() {
    curl_easy_cleanup(static_cast<CURL*>(handle_));
}

std::string composeCurlError(const std::string& prefix, int code, const std::string& suffix) {
    std::string text = prefix + curl_easy_strerror(static_cast<CURLcode>(code)) + suffix;
    if (code == CURLE_SSL_CONNECT_ERROR || code == CURLE_SSL_CIPHER ||
        code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_USE_SSL_FAILED) {
        text +=
            " (TLS handshake failed - on Windows 7 ensure TLS 1.2 is enabled and the system is "
            "up to date)";
    }
    return text;
}

std::string httpGet(const std::string& url, long timeoutSeconds, const CancelFn& shouldCancel) {
    EasyHandle easy;
    if (!easy.h) throw std::runtime_error("curl_easy_init failed");
    applyConventions(easy.h, url, timeoutSeconds);
    HeaderList headers;
    headers.list = curl_slist_append(nullptr, "Cache-Control: no-store");
    if (!headers.list) throw std::runtime_error("curl_slist_append failed (out of memory)");
    BodySink sink;
    sink.handle = easy.h;
    curl_easy_setopt(easy.h, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy.h, CURLOPT_HEADERFUNCTION, noteBodyHeader);
    curl_easy_setopt(easy.h, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(easy.h, CURLOPT_WRITEFUNCTION, appendToBody);
    curl_easy_setopt(easy.h, CURLOPT_WRITEDATA, &sink);
    if (shouldCancel) {
        curl_easy_setopt(easy.h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy.h, CURLOPT_XFERINFOFUNCTION, cancelOnly);
        curl_easy_setopt(easy.h, CURLOPT_XFERINFODATA, &shouldCancel);
    }
    const CURLcode rc = curl_easy_perform(easy.h);
    if (rc != CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy.h, CURLINFO_RESPONSE_CODE, &status);
        const std::string suffix = status ? " (HTTP " + std::to_string(status) + ")" : "";
        throw std::runtime_error(composeCurlError("GET " + url + " failed: ", rc, suffix));
    }
    return std::move(sink.body);
}

std::optional<std::string> tryHttpGet(const std::string& url, long timeoutSeconds,
                                      const CancelFn& shouldCancel) {
    try {
        return httpGet(url, timeoutSeconds, shouldCancel);
    } catch (const std::exception& e) {
        if (!(shouldCancel && shouldCancel())) logWarn(e.what());
        return std::nullopt;
    }
}

bool downloadToFile(const std::string& url, const std::string& path,
                    const DownloadOptions& options) {
    HttpSession session;
    return downloadToFile(session, url, path, options);
}

bool downloadToFile(HttpSession& session, const std::string& url, const std::string& path,
                    const DownloadOptions& options) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    return downloadToStream(session, url, file, path, options);
}

bool downloadToStream(HttpSession& session, const std::string& url, std::FILE* file,
                      const std::string& name, const DownloadOptions& options) {
    CURL* h = static_cast<CURL*>(session.handle());
    if (!h) {
        std::fclose(file);
        return false;
    }
    // Every transfer starts from the conventions again; the connection and CA cache survive.
    curl_easy_reset(h);
    applyConventions(h, url, 0);
    if (options.stallSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallSeconds));
    }
    HeaderList headers;
    if (options.noStore) {
        headers.list = curl_slist_append(nullptr, "Cache-Control: no-store");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
    }
    std::string shownName = name;
    FileSink sink;
    sink.file = file;
    sink.maxBytes = options.maxBytes;
    sink.options = &options;
    sink.name = &shownName;
    if (options.resumeFrom > 0) {
        sink.written = sink.base = options.resumeFrom;
        sink.judging = true;
        curl_easy_setopt(h, CURLOPT_RANGE, (std::to_string(options.resumeFrom) + "-").c_str());
        // Offsets count the file's own bytes; those of a compressed answer would be others.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, downloadProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);
    CURLcode rc = curl_easy_perform(h);
    if (sink.judging && (rc == CURLE_OK || sink.status == 416)) {
        // No body came: a refusal (416), or an empty whole file or rest.
        sink.judging = false;
        if (takeAnswer(sink)) rc = CURLE_OK;
    }
    if (sink.refused) {
        rc = CURLE_WRITE_ERROR;
        if (restartSink(sink)) {
            sink.refused = false;
            curl_easy_setopt(h, CURLOPT_RANGE, nullptr);
            curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
            rc = curl_easy_perform(h);
        }
    }
    // The handle must not keep pointers to this call's locals.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
    bool ok = rc == CURLE_OK && sink.file;
    if (rc != CURLE_OK) {
        const std::string prefix = "download failed: " + logText(shownName, kLogPathBytes) + " - ";
        logWarn(composeCurlError(prefix, rc, ""));
    }
    if (sink.file && std::fclose(sink.file) != 0 && ok) {
        logWarn("download failed: " + logText(shownName, kLogPathBytes) +
                " - could not finish writing the file");
        ok = false;
    }
    return ok;
}

std::string urlEncodePath(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (unsigned char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool continuesAt(const std::string& contentRange, std::int64_t from, std::int64_t expectedSize) {
    // "bytes first-last/total", total "*" when the server does not say.
    if (!startsWithNoCase(contentRange, "bytes ")) return false;
    const char* p = contentRange.c_str() + 6;
    const auto number = [&p](std::int64_t& out) {
        if (*p < '0' || *p > '9') return false;
        out = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            if (out > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return false;
            out = out * 10 + (*p - '0');
        }
        return true;
    };
    std::int64_t first = 0, last = 0, total = -1;
    if (!number(first) || *p++ != '-' || !number(last) || *p++ != '/') return false;
    if (*p == '*') {
        ++p;
    } else if (!number(total)) {
        return false;
    }
    if (*p != '\0' || first != from || last < first) return false;
    if (total < 0) return true;
    return last < total && (expectedSize <= 0 || total == expectedSize);
}

std::string fileUrl(const std::string& base, const std::string& relPath,
                    const std::string& sha256) {
    // Sized at once: a client holds one per file to fetch, and appends would leave each up to
    // twice as long as it is.
    const std::string path = urlEncodePath(relPath);
    std::string url;
    url.reserve(base.size() + 1 + path.size() + 6 + sha256.size());
    url.append(base).append("/").append(path).append("?hash=").append(sha256);
    return url;
}

}  // namespace core
