#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The compressed copies the publisher writes beside each document, always of the document's
// bytes: nginx sends one of them in place of the document to clients that accept its encoding.
namespace publish {

struct Encoding {
    const char* name;    // as clients name it in Accept-Encoding
    const char* suffix;  // of the copy's file name
    std::string (*compress)(const std::string& bytes);
    std::optional<std::string> (*decompress)(const std::string& data, std::size_t limit);
};

const std::vector<Encoding>& documentEncodings();

// A document in each encoding, in the order of documentEncodings(); empty where it could not be
// made.
using EncodedCopies = std::vector<std::string>;
EncodedCopies encodeAll(const std::string& text);

}  // namespace publish
