#include "core/signing_key.h"

#include <memory>

#include <openssl/evp.h>

#include "core/base64.h"
#include "core/sha256.h"

namespace core {

std::string keyIdOf(const std::string& raw) {
    Sha256 hash;
    hash.update(raw.data(), raw.size());
    return hash.finishHex().substr(0, 16);
}

PublicKey publicKeyFromRaw(const std::string& raw) {
    return PublicKey{raw, keyIdOf(raw)};
}

std::optional<PublicKey> parsePublicKey(const std::string& text) {
    std::optional<std::string> raw = base64Decode(text);
    if (!raw || raw->size() != 32) return std::nullopt;
    return publicKeyFromRaw(*raw);
}

bool verifySignature(const PublicKey& key, const std::string& message,
                     const std::string& signature) {
    if (key.raw.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.raw.data()), 32),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !ctx) return false;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace core
