#pragma once

#include <vector>

namespace core {

// One key of the string table with its text in each language ("en", "pl", "pt", "es").
struct StringRow {
    const char* key;
    const char* en;
    const char* pl;
    const char* pt;
    const char* es;
};

const std::vector<StringRow>& stringRows();

}  // namespace core
