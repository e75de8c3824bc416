#pragma once

#include <string>
#include <vector>

#include "core/client_data_rules.h"

namespace publish {

// An operating system the launcher is built for: the name it sends in "?os=" and the key of
// its list in the client-data rules.
struct OsInfo {
    std::string query;
    std::string rulesKey;
};

const std::vector<OsInfo>& knownOses();
const OsInfo* findOs(const std::string& query);
// "windows, linux, osx"
std::string knownOsList();

// The rules that a launcher on os takes from a rules document, read by the launcher's own
// parser; usable as that launcher decides it.
core::ClientDataRules rulesForOs(const std::string& text, const OsInfo& os, bool* usable);
const std::string& builtInRulesText();

// The rules a launcher on os works with against a server root: the published document when it
// is usable for os, else the built-in one. source says which, for messages.
struct EffectiveRules {
    core::ClientDataRules rules;
    std::string source;
};
EffectiveRules effectiveRules(const std::string& publishedText, bool published, const OsInfo& os);

}  // namespace publish
