#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The brotli form of server documents: about a sixth smaller than gzip's for a client manifest,
// whose SHA-256 digests gzip cannot shrink much.
namespace publish {

// bytes as one brotli stream; empty when it cannot be made.
std::string brotliCompress(const std::string& bytes);

// What a brotli stream holds; nothing when br is not exactly one whole stream or would give more
// than limit bytes.
std::optional<std::string> brotliDecompress(const std::string& br, std::size_t limit);

}  // namespace publish
