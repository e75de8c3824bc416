#include "core/document_trust.h"

#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "base/log.h"
#include "core/accepted_versions.h"
#include "core/signature_check.h"
#include "core/update_server.h"

namespace core {

namespace {

struct Trust {
    std::string updaterUrl;
    std::vector<PublicKey> keys;
    std::unique_ptr<AcceptedVersions> versions;
    std::map<std::string, DocumentTrustOutcome> outcomes;
};

std::mutex& trustMutex() {
    static std::mutex mutex;
    return mutex;
}

// Present only while keys are configured.
std::shared_ptr<Trust>& trustSlot() {
    static std::shared_ptr<Trust> trust;
    return trust;
}

std::shared_ptr<Trust> currentTrust() {
    std::lock_guard<std::mutex> lock(trustMutex());
    return trustSlot();
}

thread_local bool lastUntrusted = false;

void record(Trust& trust, const DocumentTrustOutcome& outcome) {
    std::lock_guard<std::mutex> lock(trustMutex());
    trust.outcomes[outcome.document] = outcome;
}

}  // namespace

void configureDocumentTrust(const std::string& updaterUrl, const std::vector<std::string>& keys,
                            const std::string& versionsPath) {
    std::shared_ptr<Trust> trust;
    if (!keys.empty()) {
        trust = std::make_shared<Trust>();
        trust->updaterUrl = updaterUrl;
        std::string ids;
        for (const std::string& text : keys) {
            if (std::optional<PublicKey> key = parsePublicKey(text)) {
                trust->keys.push_back(*key);
                ids += (ids.empty() ? "" : ", ") + key->id;
            } else {
                logWarn(
                    "signature: TRUSTED_KEYS holds something that is not an Ed25519 public "
                    "key; it is ignored");
            }
        }
        trust->versions = std::make_unique<AcceptedVersions>(versionsPath);
        logInfo("signature: server documents must be signed by key " +
                (ids.empty() ? std::string("<none usable>") : ids));
    }
    std::lock_guard<std::mutex> lock(trustMutex());
    trustSlot() = std::move(trust);
}

bool documentTrustRequired() {
    return currentTrust() != nullptr;
}

std::optional<std::string> fetchServerDocument(const std::string& url, long timeoutSeconds,
                                               const CancelFn& shouldCancel) {
    lastUntrusted = false;
    const std::shared_ptr<Trust> trust = currentTrust();
    std::optional<std::string> body = tryHttpGet(url, timeoutSeconds, shouldCancel);
    if (!trust || !body) return body;

    DocumentTrustOutcome outcome;
    const std::size_t base = trust->updaterUrl.size();
    const bool ours =
        url.compare(0, base, trust->updaterUrl) == 0 && url.size() > base && url[base] == '/';
    outcome.document = ours ? url.substr(trust->updaterUrl.size()) : url;
    SignatureCheck check;
    if (!ours) {
        check.failure = "not a document of UPDATER_URL";
    } else if (std::optional<std::string> sig =
                   tryHttpGet(signatureUrl(url), timeoutSeconds, shouldCancel)) {
        check = checkSignature(outcome.document, *body, *sig, trust->keys,
                               static_cast<std::int64_t>(std::time(nullptr)));
    } else if (shouldCancel && shouldCancel()) {
        return std::nullopt;
    } else {
        check.failure = "no signature could be fetched";
    }
    std::int64_t highest = 0;
    if (check.ok && !trust->versions->accept(outcome.document, check.version, highest)) {
        check.ok = false;
        check.failure = "version " + std::to_string(check.version) + " is older than version " +
                        std::to_string(highest) + " accepted before";
    }
    outcome.verified = check.ok;
    outcome.keyId = check.keyId;
    outcome.failure = check.failure;
    record(*trust, outcome);
    if (!check.ok) {
        logWarn("signature: " + outcome.document + " refused: " + check.failure);
        lastUntrusted = true;
        return std::nullopt;
    }
    logInfo("signature: " + outcome.document + " verified (key " + check.keyId + ", version " +
            std::to_string(check.version) + ")");
    return body;
}

bool lastDocumentUntrusted() {
    return lastUntrusted;
}

std::vector<DocumentTrustOutcome> documentTrustReport() {
    std::vector<DocumentTrustOutcome> report;
    const std::shared_ptr<Trust> trust = currentTrust();
    if (!trust) return report;
    std::lock_guard<std::mutex> lock(trustMutex());
    for (const auto& [name, outcome] : trust->outcomes)
        report.push_back(outcome);
    return report;
}

}  // namespace core
