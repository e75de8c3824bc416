#include "core/data_zip_digests.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <unordered_set>
#include <vector>

#include <zip.h>

#include "base/file_util.h"
#include "base/log.h"
#include "core/sha256.h"
#include "core/zip_entry_names.h"
#include "core/zip_file_source.h"
#include "platform/owned_folder.h"

namespace core {

namespace {

constexpr zip_uint64_t kBlockBytes = 65536;

// The digest of one entry, or empty when any step of reading it fails.
std::string hashEntry(zip_t* archive, zip_uint64_t index, std::vector<unsigned char>& block) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return {};
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return {};
    Sha256 hash;
    bool ok = true;
    for (zip_uint64_t left = stat.size; left > 0;) {
        const zip_uint64_t ask = std::min(left, kBlockBytes);
        const zip_int64_t got = zip_fread(file, block.data(), ask);
        if (got < 0 || static_cast<zip_uint64_t>(got) != ask) {
            ok = false;
            break;
        }
        hash.update(block.data(), static_cast<std::size_t>(got));
        left -= ask;
    }
    zip_fclose(file);
    return ok ? hash.finishHex() : std::string();
}

}  // namespace

EntryDigests hashDataZipEntries(const std::string& archivePath, bool* whole) {
    if (whole) *whole = false;
    EntryDigests digests;
    const std::filesystem::path path(archivePath);
    const platform::OwnedFolder folder(path.parent_path().string());
    const std::string name = path.filename().string();
    const platform::NodeKind kind = folder.status(name).kind;
    if (kind == platform::NodeKind::missing) return digests;
    if (kind != platform::NodeKind::file) {
        logWarn("hashDataZipEntries: not a regular file, ignored: " + archivePath);
        return digests;
    }
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* source = createFileReadSource(folder, name, &zipError);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &zipError) : nullptr;
    const int error = zip_error_code_zip(&zipError);
    zip_error_fini(&zipError);
    if (!archive) {
        if (source) zip_source_free(source);
        logWarn("hashDataZipEntries: cannot open " + archivePath +
                " (err=" + std::to_string(error) + ")");
        return digests;
    }
    std::vector<unsigned char> block(kBlockBytes);
    std::uint64_t skipped = 0;
    const std::unordered_set<std::string> repeated = repeatedEntryNames(archive);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* entryName = zip_get_name(archive, index, 0);
        if (entryName && repeated.count(entryName)) continue;
        std::string digest = entryName ? hashEntry(archive, index, block) : std::string();
        if (digest.empty()) {
            ++skipped;
            continue;
        }
        digests[entryName] = std::move(digest);
    }
    zip_discard(archive);
    for (const std::string& repeatedName : repeated)
        digests[repeatedName].clear();
    if (!repeated.empty()) {
        logWarn("hashDataZipEntries: " + std::to_string(repeated.size()) +
                " names stored more than once in " + archivePath);
    }
    if (skipped > 0) {
        logWarn("hashDataZipEntries: skipped " + std::to_string(skipped) +
                " unreadable entries in " + archivePath);
    }
    logInfo("hashDataZipEntries: hashed " + std::to_string(digests.size()) + " entries from " +
            archivePath);
    if (whole) *whole = skipped == 0;
    return digests;
}

}  // namespace core
