#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace core {

// Two lower-case hex digits per byte, high nibble first.
std::string hexLower(const unsigned char* bytes, std::size_t count);

// A regular file's SHA-256 as 64 lower-case hex digits; empty when it cannot be opened or read,
// or is not a regular file (a FIFO or device is never opened).
std::string sha256File(const std::string& path);
// The digest of what is left to read in stream, which is closed; empty on a read error or null.
std::string sha256Stream(std::FILE* stream);

// Incremental SHA-256 for bytes that arrive in pieces.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    // The hex digest; the object is spent afterwards.
    std::string finishHex();

  private:
    void* ctx_;
};

}  // namespace core
