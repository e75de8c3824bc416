#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/http_client.h"

// Whose word a server document is taken on. Without trusted keys: the server's, as it always
// was. With them: only a document that one of the keys signed, for that very document, not
// expired and not older than one accepted before. Set once at boot, before any worker starts.
namespace core {

// What became of the last fetch of one document.
struct DocumentTrustOutcome {
    std::string document;  // path and query below UPDATER_URL
    bool verified = false;
    std::string keyId;
    std::string failure;
};

// keys: the configured key texts; when there are any, documents need a signature, also when
// none of them is a usable key. versionsPath: where accepted versions are kept.
void configureDocumentTrust(const std::string& updaterUrl, const std::vector<std::string>& keys,
                            const std::string& versionsPath);
bool documentTrustRequired();

// tryHttpGet for a document of the update server; with trusted keys, the body only when its
// signature document (signatureUrl) vouches for it, else nothing with a log line that says why.
std::optional<std::string> fetchServerDocument(const std::string& url, long timeoutSeconds,
                                               const CancelFn& shouldCancel);

// Whether the last fetchServerDocument of the calling thread got a document that it refused
// for want of a valid signature (as opposed to not reaching it).
bool lastDocumentUntrusted();

// The last outcome of each document fetched with trusted keys, in document order.
std::vector<DocumentTrustOutcome> documentTrustReport();

}  // namespace core
