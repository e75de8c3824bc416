#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/data_zip_digests.h"

// Process-wide digest caches, keyed by path and reused while a file's stamp is unchanged. Safe
// from any thread; the hashing itself runs outside the caches' locks.
namespace core {

// Size and last-write time of a file; a write to the file changes it.
struct FileStamp {
    std::uint64_t size = 0;
    std::filesystem::file_time_type lastWrite{};

    bool operator==(const FileStamp& other) const {
        return size == other.size && lastWrite == other.lastWrite;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// None when either part cannot be read (missing file, a folder, no permission).
std::optional<FileStamp> readFileStamp(const std::string& path);

// sha256File through the file table; empty when the file cannot be read.
std::string cachedFileHash(const std::string& path);
// hashDataZipEntries through the data.zip table.
EntryDigests cachedDataZipHashes(const std::string& archivePath);

}  // namespace core
