#pragma once

#include <map>
#include <string>

#include "tests/support/noise.h"

namespace e2e {

// One version of a game client as a publisher has it: loose files and the entries of data.zip.
struct ClientVersion {
    std::map<std::string, std::string> loose;    // path -> bytes
    std::map<std::string, std::string> entries;  // data.zip entry -> bytes; none: no data.zip
};

// Writes the client folder: the loose files, and data.zip when there are entries.
void writeClientFolder(const std::string& folder, const ClientVersion& version);

// Path -> bytes of every regular file below folder.
std::map<std::string, std::string> filesBelow(const std::string& folder);

// Entry -> bytes of every file entry of an archive; empty when it cannot be opened.
std::map<std::string, std::string> zipEntries(const std::string& path);

// The installed client (core::clientDir()) equals the version: the same loose files (besides the
// player's config.otml the launcher writes), data.zip with exactly its entries, no staging
// left. Failures are reported as test failures.
void expectInstalled(const ClientVersion& version);

// The same names with the SHA-256 of each value: comparable without printing the bytes.
std::map<std::string, std::string> digests(const std::map<std::string, std::string>& files);

using testsupport::noise;

}  // namespace e2e
