#include "core/http_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

size_t appendToBody(char* data, size_t size, size_t count, void* userp) {
    auto* body = static_cast<std::string*>(userp);
    const size_t n = size * count;
    if (body->size() + n > kMaxBodyBytes) return 0;
    body->append(data, n);
    return n;
}

int cancelOnly(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const CancelFn*>(userp);
    return (*cancel)() ? 1 : 0;
}

struct FileSink {
    std::FILE* file;
    std::int64_t written;
    std::int64_t maxBytes;
};

size_t writeToFile(char* data, size_t size, size_t count, void* userp) {
    auto* sink = static_cast<FileSink*>(userp);
    const size_t n = size * count;
    if (sink->maxBytes > 0 && sink->written + static_cast<std::int64_t>(n) > sink->maxBytes)
        return 0;
    const size_t done = std::fwrite(data, 1, n, sink->file);
    sink->written += static_cast<std::int64_t>(done);
    return done;
}

int downloadProgress(void* userp, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    const auto* options = static_cast<const DownloadOptions*>(userp);
    if (options->shouldCancel && options->shouldCancel()) return 1;
    if (options->onProgress) options->onProgress(now, total);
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
    std::string body;
    curl_easy_setopt(easy.h, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy.h, CURLOPT_WRITEFUNCTION, appendToBody);
    curl_easy_setopt(easy.h, CURLOPT_WRITEDATA, &body);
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
    return body;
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
                      const std::string& path, const DownloadOptions& options) {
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
    FileSink sink{file, 0, options.maxBytes};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, downloadProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &options);
    const CURLcode rc = curl_easy_perform(h);
    // The handle must not keep pointers to this call's locals.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    bool ok = rc == CURLE_OK;
    if (!ok) {
        const std::string prefix = "download failed: " + logText(path, kLogPathBytes) + " - ";
        logWarn(composeCurlError(prefix, rc, ""));
    }
    if (std::fclose(file) != 0 && ok) {
        logWarn("download failed: " + logText(path, kLogPathBytes) +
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

std::string fileUrl(const std::string& base, const std::string& relPath,
                    const std::string& sha256) {
    return base + "/" + urlEncodePath(relPath) + "?hash=" + sha256;
}

}  // namespace core
