#include "core/zip_merge.h"

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/file_util.h"
#include "core/log.h"
#include "core/manifest.h"
#include "core/safe_text.h"
#include "core/zip_file_source.h"
#include "platform/file_sync.h"

namespace core {

namespace fs = std::filesystem;

namespace {

// An open archive, discarded (nothing written) unless closed explicitly.
class Archive {
  public:
    Archive() = default;
    ~Archive() { reset(); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    zip_t* get() const { return za_; }
    void reset(zip_t* za = nullptr) {
        if (za_) zip_discard(za_);
        za_ = za;
    }
    void release() { za_ = nullptr; }

  private:
    zip_t* za_ = nullptr;
};

bool fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    logWarn("zip_merge: " + logText(reason, kLogPathBytes));
    return false;
}

// Opens an archive over source, which is freed here when that fails.
zip_t* openArchive(zip_source_t* source, int flags, zip_error_t* error) {
    if (!source) return nullptr;
    zip_t* za = zip_open_from_source(source, flags, error);
    if (!za) zip_source_free(source);
    return za;
}

// libzip opens a file source only while closing the archive; check now so that the failure
// names the entry.
bool canReadStaged(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// libzip removes the file of an archive without entries; data.zip still has to be one.
bool writeEmptyArchive(const std::string& path) {
    static const unsigned char endOfCentralDirectory[22] = {'P', 'K', 5, 6};
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(endOfCentralDirectory, 1, sizeof(endOfCentralDirectory), f) ==
              sizeof(endOfCentralDirectory);
    return std::fclose(f) == 0 && ok;
}

constexpr zip_flags_t kAddFlags = ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8;

// Returns the failure reason, empty on success.
std::string addStaged(zip_t* za, const std::string& name, const std::string& path) {
    if (!canReadStaged(path)) return "cannot read staging " + name;
    zip_source_t* src = zip_source_file(za, path.c_str(), 0, -1);
    if (!src) return "zip_source_file (" + name + "): " + zip_strerror(za);
    zip_int64_t index = zip_file_add(za, name.c_str(), src, kAddFlags);
    if (index < 0) {
        zip_source_free(src);
        return "zip_file_add (" + name + "): " + zip_strerror(za);
    }
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0) {
        return "zip_set_file_compression (" + name + "): " + zip_strerror(za);
    }
    return {};
}

std::string addCarriedOver(zip_t* za, zip_t* old, const std::string& name) {
    const std::string missing = "missing entry (no staging and not in old zip): " + name;
    if (!old) return missing;
    zip_int64_t oldIndex = zip_name_locate(old, name.c_str(), 0);
    if (oldIndex < 0) return missing;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(old, static_cast<zip_uint64_t>(oldIndex), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE)) {
        return missing;
    }
    if (st.size > kMaxManifestFileSize) {
        logWarn("zip_merge: skipping oversized carry-over entry " + logText(name) + " (" +
                std::to_string(st.size) + " bytes)");
        return missing;
    }
    // Start 0 and length -1: the entry's compressed bytes are copied as they are.
    zip_source_t* src = zip_source_zip(za, old, static_cast<zip_uint64_t>(oldIndex), 0, 0, -1);
    if (!src) return "zip_source_zip (" + name + "): " + zip_strerror(za);
    zip_int64_t index = zip_file_add(za, name.c_str(), src, kAddFlags);
    if (index < 0) {
        zip_source_free(src);
        return "zip_file_add (" + name + "): " + zip_strerror(za);
    }
    // Left at its default method, libzip would deflate a stored entry.
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE &&
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
        return "zip_set_file_compression (" + name + "): " + zip_strerror(za);
    }
    return {};
}

}  // namespace

bool zip_merge(const MergeRequest& request, std::string* error) {
    if (request.dataZipPath.empty()) return fail(error, "dataZipPath empty");
    if (request.entries.empty()) return fail(error, "entries empty");

    const std::string& dataZip = request.dataZipPath;
    const std::string tmpPath = dataZip + ".tmp";
    removeFile(tmpPath);  // left by a merge that was killed
    ensureParentDir(dataZip);

    // Declared first so that it outlives the new archive, whose copy sources read from it.
    Archive oldZip;
    if (fileExists(dataZip)) {
        zip_error_t err;
        zip_error_init(&err);
        oldZip.reset(openArchive(createFileReadSource(dataZip, &err), ZIP_RDONLY, &err));
        if (!oldZip.get()) {
            fail(error, "cannot open existing data.zip (err=" +
                            std::to_string(zip_error_code_zip(&err)) + ")");
        }
        zip_error_fini(&err);
    }

    Archive newZip;
    zip_error_t err;
    zip_error_init(&err);
    newZip.reset(
        openArchive(createFileWriteSource(tmpPath, &err), ZIP_CREATE | ZIP_TRUNCATE, &err));
    const std::string openError = zip_error_strerror(&err);
    zip_error_fini(&err);
    if (!newZip.get()) return fail(error, "zip_open (" + tmpPath + "): " + openError);

    bool anyAdded = false;
    for (const std::string& name : request.entries) {
        if (name.empty()) continue;
        const std::string staged = joinPath(request.stagingDir, name);
        std::string reason = fileExists(staged) ? addStaged(newZip.get(), name, staged)
                                                : addCarriedOver(newZip.get(), oldZip.get(), name);
        if (!reason.empty()) return fail(error, reason);
        anyAdded = true;
    }

    // Compresses the staged files and copies the carried-over entries into tmpPath; on failure
    // the write source removes that file.
    if (zip_close(newZip.get()) != 0) {
        std::string reason = std::string("zip_close: ") + zip_strerror(newZip.get());
        newZip.reset();
        removeFile(tmpPath);
        return fail(error, reason);
    }
    newZip.release();
    oldZip.reset();

    if (!anyAdded && !writeEmptyArchive(tmpPath)) {
        removeFile(tmpPath);
        return fail(error, "atomic write of data.zip failed");
    }
    const std::uint64_t size = fileSizeOrZero(tmpPath);
    // A plain rename: replaceFile may delete the target before retrying, and the old archive
    // must survive any failure.
    bool placed = platform::syncFile(tmpPath);
    if (placed) {
        std::error_code ec;
        fs::rename(tmpPath, dataZip, ec);
        placed = !ec;
    }
    if (!placed) {
        removeFile(tmpPath);
        return fail(error, "atomic write of data.zip failed");
    }
    platform::syncDirectory(fs::path(dataZip).parent_path().string());

    logInfo("zip_merge: wrote " + std::to_string(request.entries.size()) + " entries (" +
            std::to_string(size) + " bytes)");
    return true;
}

}  // namespace core
