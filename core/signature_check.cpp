#include "core/signature_check.h"

#include "core/sha256.h"
#include "core/signed_statement.h"

namespace core {

SignatureCheck checkSignature(const std::string& document, const std::string& body,
                              const std::string& sigText, const std::vector<PublicKey>& keys,
                              std::int64_t now) {
    SignatureCheck check;
    std::string why;
    const std::optional<SignedStatement> st = parseSignedStatement(sigText, &why);
    if (!st) {
        check.failure = "signature document invalid (" + why + ")";
        return check;
    }
    check.version = st->version;

    std::string untrustedIds;
    bool trustedKeyFound = false;
    for (const StatementSignature& sig : st->signatures) {
        const PublicKey* key = nullptr;
        for (const PublicKey& k : keys) {
            if (k.id == sig.keyId) key = &k;
        }
        if (!key) {
            untrustedIds += (untrustedIds.empty() ? "" : ", ") + sig.keyId;
            continue;
        }
        trustedKeyFound = true;
        if (verifySignature(*key, st->signedBytes, sig.signature)) {
            check.keyId = key->id;
            break;
        }
    }
    if (check.keyId.empty()) {
        check.failure = trustedKeyFound ? "signature does not verify"
                                        : "signed by no trusted key (key " + untrustedIds + ")";
        return check;
    }
    // The statement is the publisher's; now it must be about this very document and bytes.
    if (st->document != document) {
        check.failure = "the signature is for another document (" + st->document + ")";
        return check;
    }
    Sha256 hash;
    hash.update(body.data(), body.size());
    if (hash.finishHex() != st->sha256) {
        check.failure = "the document was changed after signing (SHA-256 differs)";
        return check;
    }
    if (now >= st->expires) {
        check.failure = "the signature expired at " + formatUtc(st->expires);
        return check;
    }
    check.ok = true;
    return check;
}

}  // namespace core
