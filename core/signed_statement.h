#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The signature document served beside every server document (see README, "Signed updates"):
//
//   brevane-signature 1
//   document /client/manifest.json?os=linux
//   sha256 <64 lower-case hex digits of the document's bytes>
//   version <a number that only grows, per document>
//   expires <YYYY-MM-DDTHH:MM:SSZ>
//   signature <key id> <base64 Ed25519 signature of the five lines above>
//   (one signature line per signing key)
//
// The signed bytes are the first five lines exactly as served, so nothing is re-encoded.
namespace core {

struct StatementSignature {
    std::string keyId;      // 16 lower-case hex digits
    std::string signature;  // 64 raw bytes
};

struct SignedStatement {
    std::string document;  // path and query below UPDATER_URL
    std::string sha256;
    std::int64_t version = 0;
    std::int64_t expires = 0;  // seconds since 1970, UTC
    std::string signedBytes;   // the statement lines that the signatures cover
    std::vector<StatementSignature> signatures;
};

inline constexpr std::size_t kMaxSignatureDocument = 16384;
inline constexpr std::size_t kMaxSignatures = 16;
inline constexpr std::size_t kMaxDocumentName = 1024;
inline constexpr std::int64_t kMaxStatementVersion = 999999999999999999;  // 18 digits

// Nothing unless text is exactly of the form above; why tells what was wrong.
std::optional<SignedStatement> parseSignedStatement(const std::string& text,
                                                    std::string* why = nullptr);

// The five statement lines for these values (the bytes to sign).
std::string formatStatement(const std::string& document, const std::string& sha256,
                            std::int64_t version, std::int64_t expires);
// The statement followed by one line per signature.
std::string formatSignatureDocument(const std::string& statement,
                                    const std::vector<StatementSignature>& signatures);

// "YYYY-MM-DDTHH:MM:SSZ" <-> seconds since 1970 (UTC), years 1970 to 9999.
std::string formatUtc(std::int64_t seconds);
std::optional<std::int64_t> parseUtc(const std::string& text);

}  // namespace core
