#include "base/file_util.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>

#include "base/log.h"
#include "platform/file_stat.h"
#include "platform/file_sync.h"
#include "platform/owned_folder.h"

namespace core {

namespace fs = std::filesystem;

std::string joinPath(const std::string& a, const std::string& b) {
    return a + "/" + b;
}

std::string displayPath(const std::string& path) {
    return fs::u8path(path).make_preferred().u8string();
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(fs::u8path(path), ec);
    return !ec && st.type() != fs::file_type::not_found;
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::u8path(path), ec);
}

std::uint64_t fileSizeOrZero(const std::string& path) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(fs::u8path(path), ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

bool ensureDir(const std::string& path) {
    if (path.empty()) return true;
    std::error_code ec;
    fs::create_directories(fs::u8path(path), ec);
    return isDirectory(path);
}

bool ensureParentDir(const std::string& path) {
    return ensureDir(fs::u8path(path).parent_path().u8string());
}

namespace {

template <typename Buffer>
bool readWhole(const std::string& path, Buffer& out, std::uint64_t maxBytes) {
    std::FILE* f = platform::openRegularFile(path);
    if (!f) return false;
    Buffer data;
    // Sized once from the file's size (a hint only: the file may change while it is read); growing
    // by doubling would copy a large file several times over.
    data.reserve(static_cast<std::size_t>(std::min(fileSizeOrZero(path), maxBytes)));
    char chunk[65536];
    size_t n;
    bool tooLarge = false;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
        if (data.size() + n > maxBytes) {
            tooLarge = true;
            break;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    const bool ok = !tooLarge && !std::ferror(f);
    std::fclose(f);
    if (tooLarge) {
        logWarn("file too large, ignored: " + path + " (over " + std::to_string(maxBytes) +
                " bytes)");
    }
    if (ok) out = std::move(data);
    return ok;
}

constexpr const char* kTempExtension = ".tmp";
constexpr int kNameAttempts = 8;
constexpr std::size_t kSuffixLength = 16;

std::string parentRel(const std::string& rel) {
    const std::string::size_type slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

bool isLowerHex(const std::string& text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

bool readTextFile(const std::string& path, std::string& out, std::uint64_t maxBytes) {
    return readWhole(path, out, maxBytes);
}

bool readBinaryFile(const std::string& path, std::vector<std::uint8_t>& out,
                    std::uint64_t maxBytes) {
    return readWhole(path, out, maxBytes);
}

std::string uniqueSuffix() {
    // Seeded once from the system's randomness; the counter keeps names apart even if two
    // processes drew the same seed.
    static std::mutex mutex;
    static std::mt19937_64 random{[] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }()};
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value;
    {
        std::lock_guard<std::mutex> lock(mutex);
        value = random();
    }
    value ^= ++counter * 0x9e3779b97f4a7c15ull;
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(value));
    return hex;
}

std::string uniqueName(const std::string& stem, const std::string& extension) {
    return stem + "-" + uniqueSuffix() + extension;
}

bool isUniqueName(const std::string& name, const std::string& stem, const std::string& extension) {
    const std::size_t length = stem.size() + 1 + kSuffixLength + extension.size();
    return name.size() == length && name.compare(0, stem.size(), stem) == 0 &&
           name[stem.size()] == '-' && isLowerHex(name, stem.size() + 1, kSuffixLength) &&
           name.compare(length - extension.size(), extension.size(), extension) == 0;
}

std::FILE* createUniqueFile(platform::OwnedFolder& folder, const std::string& stem,
                            const std::string& extension, std::string& rel) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        rel = uniqueName(stem, extension);
        if (std::FILE* f = folder.createFile(rel)) return f;
        // Only a name already taken is worth another draw.
        if (folder.status(rel).kind == platform::NodeKind::missing) break;
    }
    rel.clear();
    return nullptr;
}

bool replaceWhole(platform::OwnedFolder& folder, const std::string& tempStem,
                  const std::string& rel, const void* data, std::size_t size) {
    std::string tmp;
    std::FILE* f = createUniqueFile(folder, tempStem, kTempExtension, tmp);
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    ok = platform::syncStream(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || !folder.rename(tmp, rel)) {
        folder.removeFile(tmp);
        return false;
    }
    folder.syncFolder(parentRel(rel));
    return true;
}

bool isStaleLeftover(const platform::NodeStatus& status) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    return status.kind != platform::NodeKind::missing &&
           status.kind != platform::NodeKind::folder &&
           now - status.modifiedNs > kStaleLeftoverSeconds * 1000000000;
}

void removeStaleTemporaries(platform::OwnedFolder& folder, const std::string& name) {
    for (const platform::FolderEntry& entry : folder.list("")) {
        if (isUniqueName(entry.name, name, kTempExtension) &&
            isStaleLeftover(folder.status(entry.name))) {
            folder.removeFile(entry.name);  // a link goes as a link
        }
    }
}

bool writeFileAtomic(const std::string& path, const void* data, std::size_t size) {
    if (!ensureParentDir(path)) return false;
    const fs::path target = fs::u8path(path);
    platform::OwnedFolder folder(target.parent_path().u8string());
    const std::string name = target.filename().u8string();
    if (!folder.isOpen() || !replaceWhole(folder, name, name, data, size)) return false;
    // What a process killed in the middle of writing this file left beside it.
    removeStaleTemporaries(folder, name);
    return true;
}

bool writeFileAtomic(const std::string& path, const std::string& bytes) {
    return writeFileAtomic(path, bytes.data(), bytes.size());
}

bool writeFileAtomic(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    return writeFileAtomic(path, bytes.data(), bytes.size());
}

void removeAtomicWriteLeftovers(const std::string& path) {
    const fs::path target = fs::u8path(path);
    platform::OwnedFolder folder(target.parent_path().u8string());
    const std::string name = target.filename().u8string();
    for (const platform::FolderEntry& entry : folder.list("")) {
        if (isUniqueName(entry.name, name, kTempExtension)) folder.removeFile(entry.name);
    }
}

bool replaceFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(fs::u8path(from), fs::u8path(to), ec);
    if (!ec) return true;
    if (ec == std::errc::cross_device_link) {
        // A rename cannot cross file systems; copy, then drop the source.
        std::error_code copyEc;
        fs::copy_file(fs::u8path(from), fs::u8path(to), fs::copy_options::overwrite_existing,
                      copyEc);
        if (copyEc) return false;
        fs::remove(fs::u8path(from), copyEc);
        return true;
    }
    std::error_code statEc;
    fs::file_status st = fs::symlink_status(fs::u8path(from), statEc);
    if (statEc || st.type() == fs::file_type::not_found) return false;
    std::error_code ignored;
    fs::remove(fs::u8path(to), ignored);
    fs::rename(fs::u8path(from), fs::u8path(to), ec);
    return !ec;
}

bool removeFile(const std::string& path) {
    std::error_code ec;
    fs::remove(fs::u8path(path), ec);
    return !ec;
}

bool removeTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(fs::u8path(path), ec);
    return !ec;
}

}  // namespace core
