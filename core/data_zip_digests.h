#pragma once

#include <map>
#include <string>

namespace core {

// Entry name -> SHA-256 of the entry's uncompressed bytes (64 lower-case hex digits).
using EntryDigests = std::map<std::string, std::string>;

// Reads every entry of the archive. A missing archive gives an empty map silently; one that
// cannot be opened, a WARN and an empty map; unreadable entries are left out and counted in
// one WARN.
EntryDigests hashDataZipEntries(const std::string& archivePath);

}  // namespace core
