#pragma once

#include <map>
#include <string>

namespace core {

// Entry name -> SHA-256 of the entry's uncompressed bytes (64 lower-case hex digits).
using EntryDigests = std::map<std::string, std::string>;

// Reads every entry of the archive. A missing archive gives an empty map silently; one that
// cannot be opened or is not a regular file (a link, a FIFO: never opened), a WARN and an empty
// map; unreadable entries are left out and counted in one WARN. A name the archive holds more
// than once maps to an empty digest: it is there, but which copy counts cannot be known.
// whole, when given, tells whether every entry was read: false after any failure to open or
// read, which may pass (a file table that was full, an I/O error), so the result is not one to
// keep beyond this look.
EntryDigests hashDataZipEntries(const std::string& archivePath, bool* whole = nullptr);

}  // namespace core
