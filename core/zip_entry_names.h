#pragma once

#include <zip.h>

#include <string>
#include <unordered_set>

namespace core {

// Names that archive holds more than once. Which copy is meant cannot be known, so neither the
// plan (no digest) nor the merge (nothing carried over) trusts any of them.
std::unordered_set<std::string> repeatedEntryNames(zip_t* archive);

}  // namespace core
