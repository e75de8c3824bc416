#pragma once

#include <optional>
#include <string>

// Ed25519 public keys as the launcher configuration names them, and signature checks.
namespace core {

struct PublicKey {
    std::string raw;  // 32 bytes
    std::string id;   // 16 lower-case hex digits: the start of the SHA-256 of raw
};

// A key written as the base64 of its 32 bytes (what `brevane-publish keygen` prints).
std::optional<PublicKey> parsePublicKey(const std::string& text);
PublicKey publicKeyFromRaw(const std::string& raw);
std::string keyIdOf(const std::string& raw);

// Whether signature (64 bytes) is key's Ed25519 signature of message.
bool verifySignature(const PublicKey& key, const std::string& message,
                     const std::string& signature);

}  // namespace core
