#include "core/file_util.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/file_sync.h"

namespace core {

namespace fs = std::filesystem;

std::string joinPath(const std::string& a, const std::string& b) {
    return a + "/" + b;
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(path, ec);
    return !ec && st.type() != fs::file_type::not_found;
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::uint64_t fileSizeOrZero(const std::string& path) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

bool ensureDir(const std::string& path) {
    if (path.empty()) return true;
    std::error_code ec;
    fs::create_directories(path, ec);
    return isDirectory(path);
}

bool ensureParentDir(const std::string& path) {
    return ensureDir(fs::path(path).parent_path().string());
}

namespace {

template <typename Buffer>
bool readWhole(const std::string& path, Buffer& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    Buffer data;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (ok) out = std::move(data);
    return ok;
}

}  // namespace

bool readTextFile(const std::string& path, std::string& out) {
    return readWhole(path, out);
}

bool readBinaryFile(const std::string& path, std::vector<std::uint8_t>& out) {
    return readWhole(path, out);
}

bool writeFileAtomic(const std::string& path, const void* data, std::size_t size) {
    if (!ensureParentDir(path)) return false;
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    ok = platform::syncStream(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || !replaceFile(tmp, path)) {
        std::remove(tmp.c_str());
        return false;
    }
    platform::syncDirectory(fs::path(path).parent_path().string());
    return true;
}

bool writeFileAtomic(const std::string& path, const std::string& bytes) {
    return writeFileAtomic(path, bytes.data(), bytes.size());
}

bool writeFileAtomic(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    return writeFileAtomic(path, bytes.data(), bytes.size());
}

bool replaceFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (ec == std::errc::cross_device_link) {
        // A rename cannot cross file systems; copy, then drop the source.
        std::error_code copyEc;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, copyEc);
        if (copyEc) return false;
        fs::remove(from, copyEc);
        return true;
    }
    std::error_code statEc;
    fs::file_status st = fs::symlink_status(from, statEc);
    if (statEc || st.type() == fs::file_type::not_found) return false;
    std::error_code ignored;
    fs::remove(to, ignored);
    fs::rename(from, to, ec);
    return !ec;
}

bool removeFile(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    return !ec;
}

bool removeTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec;
}

}  // namespace core
