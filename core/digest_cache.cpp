#include "core/digest_cache.h"

#include <filesystem>
#include <mutex>
#include <unordered_map>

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

StampedTable<EntryDigests>& dataZipTable() {
    static auto* table = new StampedTable<EntryDigests>;
    return *table;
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

EntryDigests cachedDataZipHashes(const std::string& archivePath) {
    const std::filesystem::path path(archivePath);
    const platform::OwnedFolder folder(path.parent_path().string());
    return throughTable(dataZipTable(), archivePath,
                        stampOf(folder.status(path.filename().string())),
                        [](const std::string& p) { return hashDataZipEntries(p); });
}

}  // namespace core
