#include "core/sha256.h"

#include <cstdio>
#include <vector>

#include <openssl/evp.h>

#include "platform/file_stat.h"

namespace core {

std::string hexLower(const unsigned char* bytes, std::size_t count) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void Sha256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, size);
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest, &length);
    return hexLower(digest, length);
}

std::string sha256File(const std::string& path) {
    return sha256Stream(platform::openRegularFile(path));
}

std::string sha256Stream(std::FILE* f) {
    if (!f) return {};
    Sha256 hash;
    std::vector<unsigned char> block(65536);
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0)
        hash.update(block.data(), n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? std::string() : hash.finishHex();
}

}  // namespace core
