#include "tests/support/zip_writer.h"

#include <fstream>

#include <zip.h>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "core/sha256.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    ASSERT_TRUE(core::ensureParentDir(path));
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << "zip_open " << path << " err=" << error;
    for (const ZipEntry& entry : entries) {
        if (!entry.name.empty() && entry.name.back() == '/') {
            EXPECT_GE(zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        zip_source_t* source =
            zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        ASSERT_NE(source, nullptr);
        if (zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) <
            0) {
            zip_source_free(source);
            ADD_FAILURE() << "zip_file_add " << entry.name << ": " << zip_strerror(archive);
        }
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

void corruptFirstEntryData(const std::string& path) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f) << path;
    unsigned char header[30];
    f.read(reinterpret_cast<char*>(header), sizeof(header));
    ASSERT_TRUE(f && header[0] == 'P' && header[1] == 'K' && header[2] == 3 && header[3] == 4);
    const unsigned nameLength = header[26] | header[27] << 8;
    const unsigned extraLength = header[28] | header[29] << 8;
    f.seekp(30 + nameLength + extraLength);
    const std::string garbage(16, '\xFF');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(f);
}

void renameInArchive(const std::string& path, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = readFile(path);
    std::size_t replaced = 0;
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) {
        bytes.replace(at, from.size(), to);
        ++replaced;
    }
    ASSERT_EQ(replaced, 2u) << "a local header and a central directory record";
    writeFile(path, bytes);
}

std::string sha256Hex(const std::string& bytes) {
    core::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finishHex();
}

}  // namespace testsupport
