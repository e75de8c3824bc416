#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/data_zip_digests.h"
#include "core/digest_cache.h"

// data.zip's entry digests as a process that hashed them left them, so that the next process
// over the same unchanged archive reads none of its content. The launcher's own file, in its
// data folder; whatever in it is in doubt (another archive, another stamp, another version,
// damage) makes it count as absent, and the archive is hashed as without it.
namespace core {

inline constexpr const char* kDataZipRecordFile = "data-zip-digests.json";
// A record is about as large as the client manifest it follows (a path and a digest per entry),
// and that comes in a body of at most kMaxBodyBytes: a far larger one is damage, not a client.
inline constexpr std::uint64_t kMaxDataZipRecordBytes = 33554432;  // 32 MiB

// The digests recorded for archivePath with exactly this stamp; none when the record is absent,
// unreadable, damaged, of another version, or about another archive or stamp.
std::optional<EntryDigests> readDataZipRecord(const std::string& recordPath,
                                              const std::string& archivePath,
                                              const FileStamp& stamp);
// Replaces the record whole; false (with a log line) when it cannot be written, or when the
// names cannot be stored as they are (not UTF-8) or would make it too large to be read back.
bool writeDataZipRecord(const std::string& recordPath, const std::string& archivePath,
                        const FileStamp& stamp, const EntryDigests& digests);

}  // namespace core
