#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The gzip form of server documents: nginx sends it, in place of the document, to clients that
// accept gzip.
namespace publish {

// bytes as one gzip stream, compressed as far as zlib goes.
std::string gzipCompress(const std::string& bytes);

// What a gzip stream holds; nothing when gz is not exactly one whole stream or would give more
// than limit bytes.
std::optional<std::string> gzipDecompress(const std::string& gz, std::size_t limit);

}  // namespace publish
