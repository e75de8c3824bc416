#include "core/digest_cache.h"

#include <mutex>
#include <system_error>
#include <unordered_map>

#include "core/sha256.h"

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
Value throughTable(StampedTable<Value>& table, const std::string& path, Compute compute) {
    const std::optional<FileStamp> stamp = readFileStamp(path);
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

}  // namespace

std::optional<FileStamp> readFileStamp(const std::string& path) {
    std::error_code ec;
    FileStamp stamp;
    stamp.size = static_cast<std::uint64_t>(std::filesystem::file_size(path, ec));
    if (ec) return std::nullopt;
    stamp.lastWrite = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return stamp;
}

std::string cachedFileHash(const std::string& path) {
    return throughTable(fileTable(), path, [](const std::string& p) { return sha256File(p); });
}

EntryDigests cachedDataZipHashes(const std::string& archivePath) {
    return throughTable(dataZipTable(), archivePath,
                        [](const std::string& p) { return hashDataZipEntries(p); });
}

}  // namespace core
