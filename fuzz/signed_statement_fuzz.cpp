// parseSignedStatement on arbitrary bytes: never crashes, and a statement it accepts is exactly
// what it says: its fields are well formed, its signed bytes are the start of the text, and
// writing it again gives the same text back. checkSignature on it never accepts a signature
// that was not made with the key.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/signature_check.h"
#include "core/signed_statement.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("APPDATA", "/dev/null/brevane-fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto st = core::parseSignedStatement(text, &why);
    if (!st) {
        if (why.empty()) std::abort();
        return 0;
    }
    if (st->document.empty() || st->document[0] != '/' ||
        st->document.size() > core::kMaxDocumentName) {
        std::abort();
    }
    for (unsigned char c : st->document) {
        if (c <= 0x20 || c >= 0x7F) std::abort();
    }
    if (st->sha256.size() != 64 || st->version < 0 || st->expires < 0) std::abort();
    if (st->signatures.empty() || st->signatures.size() > core::kMaxSignatures) std::abort();
    if (text.compare(0, st->signedBytes.size(), st->signedBytes) != 0) std::abort();
    const std::string again =
        core::formatStatement(st->document, st->sha256, st->version, st->expires);
    if (again != st->signedBytes) std::abort();
    if (core::formatSignatureDocument(again, st->signatures) != text) std::abort();
    // A key no one holds the private half of: nothing may verify under it.
    const core::PublicKey key = core::publicKeyFromRaw(std::string(32, '\x42'));
    std::vector<core::PublicKey> keys = {key};
    for (const auto& s : st->signatures) {
        keys[0].id = s.keyId;  // whatever id the input claims
        if (core::checkSignature(st->document, "", text, keys, 0).ok) std::abort();
    }
    return 0;
}
