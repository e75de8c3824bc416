#include "tools/publish/verify_signatures.h"

#include "base/file_util.h"
#include "core/sha256.h"
#include "core/signature_check.h"
#include "core/signed_statement.h"
#include "tools/publish/report.h"
#include "tools/publish/signing.h"
#include "tools/publish/tree_key.h"

namespace publish {

namespace {

// The public key to check with: a keygen .pub file or a private key; nothing when none given.
std::optional<core::PublicKey> verifyingKey(const Args& args, const std::string& root, bool& ok) {
    std::string text;
    if (args.has("--key") && core::readTextFile(args.value("--key"), text)) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (std::optional<core::PublicKey> key = core::parsePublicKey(text)) {
            ok = true;
            return key;
        }
    }
    const std::optional<SigningKey> key = signingKeyFor(args, root, ok);
    if (!key) return std::nullopt;
    return key->publicKey();
}

}  // namespace

std::size_t checkSignatures(const std::string& root, const Args& args,
                            std::vector<std::string>& problems) {
    bool ok = true;
    const std::optional<core::PublicKey> key = verifyingKey(args, root, ok);
    if (!ok) {
        problems.push_back("the key to verify with cannot be used");
        return 0;
    }
    const std::vector<std::string> rels = signableDocuments(root);
    bool anySigned = false;
    for (const std::string& rel : rels)
        anySigned = anySigned || core::fileExists(root + "/" + rel + ".sig");
    if (!anySigned && !key) return 0;  // an unsigned tree, as before signatures
    if (!key) {
        printWarning(
            "no key given: signatures are checked for their document, digest and "
            "expiry, not for who made them (give --key with the keygen .pub file)");
    }

    const std::int64_t now = unixNow();
    std::size_t verified = 0;
    for (const std::string& rel : rels) {
        std::string text;
        std::string sig;
        core::readTextFile(root + "/" + rel, text);
        if (!core::readTextFile(root + "/" + rel + ".sig", sig)) {
            problems.push_back(rel + " has no signature (" + rel + ".sig)");
            continue;
        }
        std::string why;
        const std::optional<core::SignedStatement> st = core::parseSignedStatement(sig, &why);
        if (!st) {
            problems.push_back(rel + ".sig: not a signature document (" + why + ")");
            continue;
        }
        std::string failure;
        if (key) {
            const core::SignatureCheck check =
                core::checkSignature(documentNameOf(rel), text, sig, {*key}, now);
            failure = check.failure;
        } else {
            core::Sha256 hash;
            hash.update(text.data(), text.size());
            if (st->document != documentNameOf(rel))
                failure = "for another document";
            else if (st->sha256 != hash.finishHex())
                failure = "the document changed since";
            else if (now >= st->expires)
                failure = "expired at " + core::formatUtc(st->expires);
        }
        if (!failure.empty()) {
            problems.push_back(rel + ".sig: " + failure);
            continue;
        }
        ++verified;
        if (st->expires - now < kExpiryWarningSeconds) {
            printWarning(rel + ".sig expires at " + core::formatUtc(st->expires) +
                         ", within a week: renew it with brevane-publish resign");
        }
    }
    return verified;
}

}  // namespace publish
