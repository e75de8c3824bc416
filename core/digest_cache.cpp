#include "core/digest_cache.h"

#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "base/log.h"
#include "base/paths.h"
#include "core/data_zip_record.h"
#include "core/sha256.h"
#include "platform/file_stat.h"

namespace core {

namespace {

template <typename Value>
struct StampedTable {
    struct Row {
        FileStamp stamp;
        Value value;
    };
    std::mutex mutex;
    std::unordered_map<std::string, Row> rows;
};

template <typename Value, typename Compute>
Value throughTable(StampedTable<Value>& table, const std::string& path,
                   const std::optional<FileStamp>& stamp, Compute compute) {
    if (!stamp) return compute(path);
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.rows.find(path);
        if (it != table.rows.end() && it->second.stamp == *stamp) return it->second.value;
    }
    // Hashing may take long; other threads keep using the table meanwhile. When two threads
    // hash the same file, the last store wins.
    Value value = compute(path);
    std::lock_guard<std::mutex> lock(table.mutex);
    table.rows[path] = {*stamp, value};
    return value;
}

// Never destroyed, so a late worker can still use them while the process exits.
StampedTable<std::string>& fileTable() {
    static auto* table = new StampedTable<std::string>;
    return *table;
}

DataZipDigestCache& dataZipCache() {
    static auto* cache = new DataZipDigestCache;
    return *cache;
}

std::optional<FileStamp> stampOf(const platform::NodeStatus& status) {
    if (status.kind != platform::NodeKind::file) return std::nullopt;
    return FileStamp{status.size, status.modifiedNs, status.changedNs};
}

}  // namespace

std::optional<FileStamp> readFileStamp(const std::string& path) {
    // A single query: on an unchanged install it is the whole cost of a file.
    const std::optional<platform::FileStat> st = platform::statRegularFile(path);
    if (!st) return std::nullopt;
    return FileStamp{st->size, st->modifiedNs, st->changedNs};
}

std::string cachedFileHash(const std::string& path) {
    return throughTable(fileTable(), path, readFileStamp(path),
                        [](const std::string& p) { return sha256File(p); });
}

std::string cachedFileHash(const platform::OwnedFolder& folder, const std::string& rel) {
    const std::optional<FileStamp> stamp = stampOf(folder.status(rel));
    if (!stamp) return {};
    return throughTable(fileTable(), folder.path() + "/" + rel, stamp,
                        [&](const std::string&) { return sha256Stream(folder.openFile(rel)); });
}

SharedEntryDigests DataZipDigestCache::lookUp(const std::string& archivePath,
                                              const FileStamp& stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = rows_.find(archivePath);
    if (it == rows_.end() || it->second.stamp != stamp) return nullptr;
    return it->second.digests;
}

void DataZipDigestCache::store(const std::string& archivePath, const FileStamp& stamp,
                               SharedEntryDigests digests) {
    std::lock_guard<std::mutex> lock(mutex_);
    rows_[archivePath] = {stamp, std::move(digests)};
}

SharedEntryDigests DataZipDigestCache::digests(const std::string& archivePath,
                                               const std::string& recordPath) {
    const std::filesystem::path path(archivePath);
    const platform::OwnedFolder folder(path.parent_path().string());
    const std::string name = path.filename().string();
    const std::optional<FileStamp> stamp = stampOf(folder.status(name));
    if (!stamp) return std::make_shared<const EntryDigests>(hashDataZipEntries(archivePath));
    if (SharedEntryDigests known = lookUp(archivePath, *stamp)) return known;
    if (!recordPath.empty()) {
        if (std::optional<EntryDigests> recorded =
                readDataZipRecord(recordPath, archivePath, *stamp)) {
            logInfo("data.zip digests: " + std::to_string(recorded->size()) +
                    " entries from the record of the unchanged archive");
            auto digests = std::make_shared<const EntryDigests>(std::move(*recorded));
            store(archivePath, *stamp, digests);
            return digests;
        }
    }
    // Hashing takes long and runs outside the lock; when two threads hash at once, the last
    // store wins.
    bool whole = false;
    auto hashed = std::make_shared<const EntryDigests>(hashDataZipEntries(archivePath, &whole));
    store(archivePath, *stamp, hashed);
    // Recorded only when every entry was read and the archive stood still meanwhile: digests of
    // content that changed while it was read must not be kept under either stamp.
    if (!recordPath.empty() && whole && stampOf(folder.status(name)) == stamp) {
        writeDataZipRecord(recordPath, archivePath, *stamp, *hashed);
    }
    return hashed;
}

void DataZipDigestCache::remember(const std::string& archivePath, const std::string& recordPath,
                                  EntryDigests digests) {
    const std::filesystem::path path(archivePath);
    const platform::OwnedFolder folder(path.parent_path().string());
    const std::optional<FileStamp> stamp = stampOf(folder.status(path.filename().string()));
    if (!stamp) return;
    if (!recordPath.empty()) writeDataZipRecord(recordPath, archivePath, *stamp, digests);
    store(archivePath, *stamp, std::make_shared<const EntryDigests>(std::move(digests)));
}

void DataZipDigestCache::forget(const std::string& archivePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    rows_.erase(archivePath);
}

SharedEntryDigests cachedDataZipHashes(const std::string& archivePath) {
    return dataZipCache().digests(archivePath, launcherFile(kDataZipRecordFile));
}

void rememberDataZipHashes(const std::string& archivePath, EntryDigests digests) {
    dataZipCache().remember(archivePath, launcherFile(kDataZipRecordFile), std::move(digests));
}

void forgetDataZipHashes(const std::string& archivePath) {
    dataZipCache().forget(archivePath);
}

}  // namespace core
