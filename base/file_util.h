#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Small file helpers. None of them throws; failures are a false result, an empty value or zero.
namespace core {

// a + "/" + b, plain text concatenation without normalisation.
std::string joinPath(const std::string& a, const std::string& b);

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
std::uint64_t fileSizeOrZero(const std::string& path);
bool ensureDir(const std::string& path);
bool ensureParentDir(const std::string& path);

// A file read whole must be a regular file (a FIFO or device is never opened) of at most maxBytes;
// a larger one counts as damaged: false, with a warning.
inline constexpr std::uint64_t kMaxReadBytes = 268435456;
bool readTextFile(const std::string& path, std::string& out,
                  std::uint64_t maxBytes = kMaxReadBytes);
bool readBinaryFile(const std::string& path, std::vector<std::uint8_t>& out,
                    std::uint64_t maxBytes = kMaxReadBytes);

// 16 hex digits that no other name made by this or another process is expected to share.
std::string uniqueSuffix();

// Writes a new temporary file beside path under a unique name (created exclusively, never
// through a link), flushes it to disk, renames it over path and flushes the folder, so a reader
// (or a crash) sees either the old or the new complete file. A link at path is replaced, not
// followed.
bool writeFileAtomic(const std::string& path, const void* data, std::size_t size);
bool writeFileAtomic(const std::string& path, const std::string& bytes);
bool writeFileAtomic(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Removes the temporary files that writeFileAtomic(path) left when the process died, for a
// caller that knows nobody else is writing path meanwhile.
void removeAtomicWriteLeftovers(const std::string& path);

// Renames from over to; when that fails while from still exists, deletes to and tries once more.
bool replaceFile(const std::string& from, const std::string& to);

// A path that does not exist counts as removed.
bool removeFile(const std::string& path);
bool removeTree(const std::string& path);

}  // namespace core
