#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/http_client.h"

// Which files in the client folder are the client's own and which are the player's data.
namespace core {

struct ClientDataRules {
    std::vector<std::string> clientPatterns;    // loose client files, matched against base names
    std::vector<std::string> userDataDirs;      // top-level folder names, compared exactly
    std::vector<std::string> userDataFileExts;  // endings of top-level file names, with the "."
};

// Reads "client"."common" then "client".<this OS>, and "userData". usable: patterns or folders
// were found. Never throws.
ClientDataRules parseClientDataRules(const std::string& text, bool* usable = nullptr);

// The rules of a fetched body when usable, else the built-in ones; logs which it took.
ClientDataRules chooseClientDataRules(const std::optional<std::string>& body);
// The server's rules, or the built-in ones when it has nothing usable. Never fails.
ClientDataRules fetchClientDataRules(const std::string& updaterUrl, const CancelFn& shouldCancel);

// Patterns may start and/or end with "*"; matching is case-sensitive by bytes.
bool matchesAnyPattern(const std::string& name, const std::vector<std::string>& patterns);

// The text after the last "/" or backslash; the whole path when there is none.
std::string baseName(const std::string& path);

// name: a folder directly in the client folder.
bool isUserDataDir(const std::string& name, const ClientDataRules& rules);
// name: a regular file directly in the client folder; it must be longer than the ending.
bool isUserDataFile(const std::string& name, const ClientDataRules& rules);

}  // namespace core
