#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/signing_key.h"

namespace core {

// What checking one document against its signature document found.
struct SignatureCheck {
    bool ok = false;
    std::string keyId;         // the trusted key whose signature held
    std::int64_t version = 0;  // the statement's version (when it parsed)
    std::string failure;       // which check failed, for the log
};

// Checks that sigText is a statement for document (path and query below UPDATER_URL) with the
// SHA-256 of body, signed by one of keys and not expired at now (seconds since 1970). The
// version is left to the caller, which knows what was accepted before.
SignatureCheck checkSignature(const std::string& document, const std::string& body,
                              const std::string& sigText, const std::vector<PublicKey>& keys,
                              std::int64_t now);

}  // namespace core
