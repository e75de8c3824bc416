#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ZipEntry {
    std::string name;  // a name ending in "/" becomes a folder record
    std::string bytes;
};

// Writes a real archive with libzip (deflate, UTF-8 names), replacing path; fails the test on
// error.
void writeZip(const std::string& path, const std::vector<ZipEntry>& entries);

// Overwrites the start of the first entry's compressed data and leaves the archive's directory
// intact: the entry opens but cannot be inflated.
void corruptFirstEntryData(const std::string& path);

// Rewrites the entry name from as to (of the same length) wherever the archive records it: the
// way to make an archive that holds one name twice, which libzip refuses to write.
void renameInArchive(const std::string& path, const std::string& from, const std::string& to);

// SHA-256 of bytes as 64 lower-case hex digits.
std::string sha256Hex(const std::string& bytes);

}  // namespace testsupport
