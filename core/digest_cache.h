#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/data_zip_digests.h"
#include "platform/owned_folder.h"

// Process-wide digest caches, keyed by path and reused while a file's stamp is unchanged. Safe
// from any thread; the hashing itself runs outside the caches' locks.
namespace core {

// Size and times of a file, from one metadata query. Any write changes it: the change time also
// moves on when a program (an unpacker, a copy that keeps times) sets the last-write time back.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t lastWriteNs = 0;
    std::int64_t changeNs = 0;

    bool operator==(const FileStamp& other) const {
        return size == other.size && lastWriteNs == other.lastWriteNs && changeNs == other.changeNs;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// None when the file is missing, not a regular file or cannot be queried.
std::optional<FileStamp> readFileStamp(const std::string& path);

// sha256File through the file table; empty when the file cannot be read.
std::string cachedFileHash(const std::string& path);
// The same for a file below a folder the launcher owns: only a regular file reached without
// passing a link has a digest. Anything else there (a link, a FIFO, a device, a path through a
// linked folder) has none and is never opened.
std::string cachedFileHash(const platform::OwnedFolder& folder, const std::string& rel);

// Never null. Shared, not copied: a large client's digests are many thousand strings, held once
// however many look at them.
using SharedEntryDigests = std::shared_ptr<const EntryDigests>;

// The data.zip digests that one process knows, by archive path and stamp. A stamp it has not
// seen is looked up in the record that earlier processes left (data_zip_record.h) before the
// archive is hashed; what it hashes goes into the record for the next process.
class DataZipDigestCache {
  public:
    // recordPath empty: no record, only this table.
    SharedEntryDigests digests(const std::string& archivePath, const std::string& recordPath);

    // Digests of an archive this process has just written and knows without reading it back.
    void remember(const std::string& archivePath, const std::string& recordPath,
                  EntryDigests digests);
    void forget(const std::string& archivePath);

  private:
    struct Row {
        FileStamp stamp;
        SharedEntryDigests digests;
    };
    // Null when this stamp is not known.
    SharedEntryDigests lookUp(const std::string& archivePath, const FileStamp& stamp);
    void store(const std::string& archivePath, const FileStamp& stamp, SharedEntryDigests digests);

    std::mutex mutex_;
    std::unordered_map<std::string, Row> rows_;
};

// hashDataZipEntries through the process's data.zip table and the launcher's record.
SharedEntryDigests cachedDataZipHashes(const std::string& archivePath);
// What an update built: the next check over the new archive reads none of it.
void rememberDataZipHashes(const std::string& archivePath, EntryDigests digests);
// An archive about to be rebuilt: its digests are of no more use to this process (its record
// stays for a rebuild that fails).
void forgetDataZipHashes(const std::string& archivePath);

}  // namespace core
