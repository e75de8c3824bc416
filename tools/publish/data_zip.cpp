#include "tools/publish/data_zip.h"

#include <set>

#include <zip.h>

#include "core/manifest.h"
#include "tools/publish/utf8.h"

namespace publish {

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;

}  // namespace

DataZip::~DataZip() {
    if (archive_) zip_discard(static_cast<zip_t*>(archive_));
}

bool DataZip::open(const std::string& path, std::string& error) {
    int code = 0;
    archive_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive_) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        error = "cannot open " + path + " as a zip archive: " + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return false;
    }
    return true;
}

std::vector<ZipEntryInfo> DataZip::entries(std::vector<std::string>& problems,
                                           std::size_t* folderRecords) {
    auto* archive = static_cast<zip_t*>(archive_);
    std::vector<ZipEntryInfo> out;
    std::set<std::string> seen;
    std::size_t folders = 0;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive, index, 0);
        if (!raw) {
            problems.push_back("data.zip entry #" + std::to_string(i + 1) +
                               " has no readable name");
            continue;
        }
        const std::string name = raw;
        if (!name.empty() && name.back() == '/') {
            ++folders;
            continue;
        }
        if (!isValidUtf8(name) || !core::isSafeRelativePath(name)) {
            problems.push_back("data.zip entry '" + name +
                               "' has a name the launcher refuses (a relative path without "
                               "'..', control characters, backslashes or colons)");
            continue;
        }
        if (!seen.insert(name).second) {
            problems.push_back("data.zip holds '" + name + "' more than once");
            continue;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            problems.push_back("cannot read data.zip entry '" + name + "'");
            continue;
        }
        if (st.size > core::kMaxManifestFileSize) {
            problems.push_back("data.zip entry '" + name +
                               "' is larger than the 10 GiB the launcher takes");
            continue;
        }
        out.push_back({name, index, st.size});
    }
    if (folderRecords) *folderRecords = folders;
    return out;
}

Source DataZip::source(std::uint64_t index) const {
    auto* archive = static_cast<zip_t*>(archive_);
    return [archive, index](const Sink& sink) {
        zip_file_t* file = zip_fopen_index(archive, index, 0);
        if (!file) return false;
        std::vector<unsigned char> block(kBlockBytes);
        bool ok = true;
        for (;;) {
            const zip_int64_t got = zip_fread(file, block.data(), block.size());
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0) break;
            if (!sink(block.data(), static_cast<std::size_t>(got))) {
                ok = false;
                break;
            }
        }
        zip_fclose(file);
        return ok;
    };
}

}  // namespace publish
