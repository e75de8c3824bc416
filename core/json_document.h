#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

// Every JSON document the launcher reads (from the update server, its caches and its settings)
// is parsed here, with two exceptions: the client manifest is read record by record as it is
// parsed, and refused as soon as it nests deeper than kMaxJsonDepth; the data.zip record is
// read by its own flat spelling. The launcher's documents nest a few levels deep; one nested a
// million levels deep would cost hundreds of megabytes as a tree, so it is refused before
// parsing.
namespace core {

inline constexpr std::size_t kMaxJsonDepth = 64;

// Whether no array or object of text lies more than maxDepth levels deep. A syntax check it is
// not: strings are skipped, everything else is counted by its brackets.
bool jsonDepthWithin(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// The document, or a discarded value (is_discarded()) when it is not valid JSON or nests too
// deep. Never throws; comments are not allowed.
nlohmann::json parseJsonDocument(std::string_view text);

}  // namespace core
