#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/owned_folder.h"

// Small file helpers. None of them throws; failures are a false result, an empty value or zero.
namespace core {

// a + "/" + b, plain text concatenation without normalisation.
std::string joinPath(const std::string& a, const std::string& b);

// path as people read it on this system: with its own separators ("C:\Users\...\a.exe" on
// Windows, where the launcher's own paths are joined with "/").
std::string displayPath(const std::string& path);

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

// The one shape of every temporary name the launcher makes: stem + "-" + uniqueSuffix() +
// extension ("launcher.json-0123456789abcdef.tmp", ".staging/parts/<sha256>-<hex>.part").
std::string uniqueName(const std::string& stem, const std::string& extension);
bool isUniqueName(const std::string& name, const std::string& stem, const std::string& extension);

// A new file below folder under uniqueName(stem, extension), created exclusively (never over
// anything that exists, never through a link); rel receives its path. Null when it cannot be
// created.
std::FILE* createUniqueFile(platform::OwnedFolder& folder, const std::string& stem,
                            const std::string& extension, std::string& rel);

// The one way a file is replaced whole: the bytes go to a new file made by createUniqueFile
// (tempStem, ".tmp"), flushed to disk, renamed over rel (a link or file there is replaced, never
// followed) and the folder flushed, so a reader (or a crash) sees either the old or the new
// complete file.
bool replaceWhole(platform::OwnedFolder& folder, const std::string& tempStem,
                  const std::string& rel, const void* data, std::size_t size);

// A leftover of a killed process rather than a file some live writer still fills: not touched
// for an hour (writers touch theirs as they write, and none writes for that long).
inline constexpr std::int64_t kStaleLeftoverSeconds = 3600;
bool isStaleLeftover(const platform::NodeStatus& status);

// replaceWhole beside path, in its own folder. Temporary files of path left by a process that
// died while writing it are removed once they are stale.
bool writeFileAtomic(const std::string& path, const void* data, std::size_t size);
bool writeFileAtomic(const std::string& path, const std::string& bytes);
bool writeFileAtomic(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Removes every temporary file that writeFileAtomic(path) left when the process died, for a
// caller that knows nobody else is writing path meanwhile.
void removeAtomicWriteLeftovers(const std::string& path);

// Renames from over to; when that fails while from still exists, deletes to and tries once more.
bool replaceFile(const std::string& from, const std::string& to);

// A path that does not exist counts as removed.
bool removeFile(const std::string& path);
bool removeTree(const std::string& path);

}  // namespace core
