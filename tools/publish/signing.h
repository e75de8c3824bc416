#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/signing_key.h"

// The publisher's side of signed documents: the private key, and the signature document that
// goes beside each server document.
namespace publish {

// An Ed25519 private key read from its PEM file.
class SigningKey {
  public:
    // Nothing, with error set, when the file is not an Ed25519 private key.
    static std::optional<SigningKey> load(const std::string& path, std::string& error);
    const core::PublicKey& publicKey() const { return public_; }
    // The 64-byte signature of message.
    std::string sign(const std::string& message) const;

  private:
    std::shared_ptr<void> pkey_;  // EVP_PKEY
    core::PublicKey public_;
};

// Makes a new key pair: the private key (PEM, owner-only, created exclusively) at path and its
// public key (base64, one line) at path + ".pub". False with error set.
bool generateSigningKey(const std::string& path, std::string& error);

// The file beside a tree's documents that names its key file (never the key itself).
inline constexpr const char* kTreeKeyFile = "signing-key";
// Whether path lies in folder or below it (after resolving links of what exists).
bool insideFolder(const std::string& path, const std::string& folder);

// The name a launcher requests a tree document by ("/client/manifest.json?os=linux" for
// "client/linux/manifest.json"); empty when rel is no signed document.
std::string documentNameOf(const std::string& rel);
// The documents of a tree that carry signatures, present on disk, relative to root.
std::vector<std::string> signableDocuments(const std::string& root);

inline constexpr std::int64_t kDefaultValidSeconds = 30 * 86400;
inline constexpr std::int64_t kExpiryWarningSeconds = 7 * 86400;

// The signature document for a tree document's text: the statement with a version above the
// one of previousSig (when it parses) and not below now, expiring validFor seconds from now.
std::string signDocument(const SigningKey& key, const std::string& rel, const std::string& text,
                         const std::string& previousSig, std::int64_t validFor);

std::int64_t unixNow();

}  // namespace publish
