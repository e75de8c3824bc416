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

bool readTextFile(const std::string& path, std::string& out);
bool readBinaryFile(const std::string& path, std::vector<std::uint8_t>& out);

// Writes path + ".tmp", flushes it to disk, renames it over path and flushes the folder, so a
// reader (or a crash) sees either the old or the new complete file.
bool writeFileAtomic(const std::string& path, const void* data, std::size_t size);
bool writeFileAtomic(const std::string& path, const std::string& bytes);
bool writeFileAtomic(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Renames from over to; when that fails while from still exists, deletes to and tries once more.
bool replaceFile(const std::string& from, const std::string& to);

// A path that does not exist counts as removed.
bool removeFile(const std::string& path);
bool removeTree(const std::string& path);

}  // namespace core
