/*
 * Writes a client version to disk as a test fixture and checks that an installed client matches
 * one. A version has loose files and archive entries, and the entries live in data.zip, which
 * exists only when there are any. For the check, the folder and the archive are read back into
 * maps from name to bytes, and these are compared as digests.
 */
#include "tests/e2e/client_version.h"

#include <filesystem>
#include <vector>

#include <zip.h>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

namespace e2e {

namespace fs = std::filesystem;

void writeClientFolder(const std::string& folder, const ClientVersion& version) {
    for (const auto& [path, bytes] : version.loose)
        testsupport::writeFile(folder + "/" + path, bytes);
    if (!version.entries.empty()) {
        std::vector<testsupport::ZipEntry> entries;
        for (const auto& [name, bytes] : version.entries)
            entries.push_back({name, bytes});
        testsupport::writeZip(folder + "/data.zip", entries);
    }
}

// Keys are paths relative to the folder. Directories are skipped, so empty ones go unnoticed, and
// a folder that cannot be opened gives an empty map.
std::map<std::string, std::string> filesBelow(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        files[fs::relative(it->path(), folder).string()] =
            testsupport::readFile(it->path().string());
    }
    return files;
}

// An archive that fails to open or fails the consistency check gives an empty map. An entry that
// cannot be read in full is left out, so it shows up as missing when compared.
std::map<std::string, std::string> zipEntries(const std::string& path) {
    std::map<std::string, std::string> entries;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) return entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        std::string bytes(st.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file) continue;
        const zip_int64_t got = zip_fread(file, bytes.data(), st.size);
        zip_fclose(file);
        if (got == static_cast<zip_int64_t>(st.size)) entries[st.name] = bytes;
    }
    // Closes the archive without writing anything back to it.
    zip_discard(archive);
    return entries;
}

// Comparing digests keeps a failed expectation readable: it prints short hashes instead of whole
// file contents.
std::map<std::string, std::string> digests(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> out;
    for (const auto& [name, bytes] : files)
        out[name] = testsupport::sha256Hex(bytes);
    return out;
}

void expectInstalled(const ClientVersion& version) {
    std::map<std::string, std::string> files = filesBelow(core::clientDir());
    // The comparison is exact, so any extra file fails it; config.otml alone is exempt.
    files.erase("config.otml");
    // Taken out of the loose files because the archive is compared by its entries, not by its own
    // bytes.
    const bool hasArchive = files.erase("data.zip") > 0;
    EXPECT_EQ(digests(files), digests(version.loose)) << "loose files of the installed client";
    EXPECT_EQ(hasArchive, !version.entries.empty()) << "data.zip present";
    EXPECT_EQ(digests(zipEntries(core::dataZipPath())), digests(version.entries))
        << "entries of data.zip";
    EXPECT_FALSE(core::fileExists(core::stagingDir())) << "staging left behind";
}

}  // namespace e2e
