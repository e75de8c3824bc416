#pragma once

#include <optional>
#include <string>

// Standard base64 with padding, as keys and signatures are written.
namespace core {

std::string base64Encode(const std::string& bytes);
// Nothing unless text is canonical base64 (alphabet, padding, no spaces, unused bits zero).
std::optional<std::string> base64Decode(const std::string& text);

}  // namespace core
