#include "core/zip_merge.h"

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unordered_set>
#include <utility>

#include "base/file_util.h"
#include "base/log.h"
#include "core/manifest.h"
#include "core/safe_text.h"
#include "core/staging_area.h"
#include "core/zip_entry_names.h"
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

// libzip opens an entry's source only while closing the archive; check now so that the failure
// names the entry.
bool canReadStaged(const platform::OwnedFolder& staging, const std::string& name) {
    std::FILE* f = staging.openFile(name);
    if (!f) return false;
    std::fclose(f);
    return true;
}

constexpr zip_flags_t kAddFlags = ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8;

// What is staged under an entry's name, asked folder by folder: the entries come sorted, so
// runs of them share a folder, which is then reached once rather than per entry. A folder on the
// way that is anything but a real folder (a link) makes the name unreachable, not missing, so
// that the entry fails to be added rather than being carried over from the old archive.
class StagedNames {
  public:
    explicit StagedNames(const platform::OwnedFolder& staging) : staging_(staging) {}

    platform::NodeStatus status(const std::string& name) {
        if (!staging_.isOpen()) return staging_.status(name);
        const std::size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash);
        if (!folder_ || folder != folderName_) {
            folderName_ = folder;
            folder_ = std::make_unique<platform::OwnedFolder>(staging_, folder);
            folderMissing_ =
                !folder_->isOpen() && staging_.status(folder).kind == platform::NodeKind::missing;
        }
        if (folder_->isOpen()) return folder_->status(name.substr(slash + 1));
        platform::NodeStatus none;
        none.kind = folderMissing_ ? platform::NodeKind::missing : platform::NodeKind::unreachable;
        return none;
    }

  private:
    const platform::OwnedFolder& staging_;
    std::string folderName_;
    std::unique_ptr<platform::OwnedFolder> folder_;
    bool folderMissing_ = false;
};

// Adds src as the new entry name, deflated fast; takes src. Returns the failure reason, empty
// on success.
std::string addNew(zip_t* za, const std::string& name, zip_source_t* src) {
    const zip_int64_t index = zip_file_add(za, name.c_str(), src, kAddFlags);
    if (index < 0) {
        zip_source_free(src);
        return "zip_file_add (" + name + "): " + zip_strerror(za);
    }
    // A source of deflated data (addDeflatedAhead) is then copied as it is.
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0) {
        return "zip_set_file_compression (" + name + "): " + zip_strerror(za);
    }
    return {};
}

// Returns the failure reason, empty on success.
std::string addStaged(zip_t* za, const std::string& name, const platform::OwnedFolder& staging) {
    if (!canReadStaged(staging, name)) return "cannot read staging " + name;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = createFileReadSource(staging, name, &err);
    const std::string sourceError = zip_error_strerror(&err);
    zip_error_fini(&err);
    if (!src) return "zip_source_file (" + name + "): " + sourceError;
    return addNew(za, name, src);
}

// Returns the failure reason, empty on success.
std::string addDeflatedAhead(zip_t* za, const std::string& name, DeflateAhead& ahead,
                             const platform::NodeStatus& staged) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src =
        createDeflatedSource(ahead, ahead.add(name, staged.size), staged.modifiedNs, &err);
    const std::string sourceError = zip_error_strerror(&err);
    zip_error_fini(&err);
    if (!src) return "zip_source_function (" + name + "): " + sourceError;
    return addNew(za, name, src);
}

std::string addCarriedOver(zip_t* za, zip_t* old, const std::unordered_set<std::string>& repeated,
                           const std::string& name) {
    const std::string missing = "missing entry (no staging and not in old zip): " + name;
    if (!old || repeated.count(name)) return missing;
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

// The new archive's temporary file below the client folder: removed unless it was put in place.
class TempArchive {
  public:
    explicit TempArchive(platform::OwnedFolder& folder) : folder_(folder) {
        stream_ = createTempFile(folder, "data.zip", rel_);
    }
    ~TempArchive() {
        close();
        if (!rel_.empty()) folder_.removeFile(rel_);
    }
    std::FILE* stream() const { return stream_; }
    const std::string& rel() const { return rel_; }
    // Flushes the file to disk and closes it.
    bool finish() {
        const bool ok = platform::syncStream(stream_);
        return close() && ok;
    }
    // The caller takes over the file.
    std::string keep() { return std::exchange(rel_, std::string()); }

  private:
    bool close() {
        const bool ok = !stream_ || std::fclose(stream_) == 0;
        stream_ = nullptr;
        return ok;
    }
    platform::OwnedFolder& folder_;
    std::string rel_;
    std::FILE* stream_ = nullptr;
};

}  // namespace

bool zip_build(const MergeRequest& request, std::string& tempRel, std::string* error) {
    tempRel.clear();
    if (request.dataZipPath.empty()) return fail(error, "dataZipPath empty");
    if (request.entries.empty()) return fail(error, "entries empty");

    // Everything happens below the client folder, through no link: the old archive is read
    // only when it is a regular file, the new one is made in the reserved temporary folder and
    // renamed over whatever stands at data.zip.
    const fs::path dataZip(request.dataZipPath);
    const std::string zipName = dataZip.filename().string();
    ensureDir(dataZip.parent_path().string());
    platform::OwnedFolder client(dataZip.parent_path().string());
    const platform::OwnedFolder staging = openStagingFolder(client, request.stagingDir);

    // Declared first so that it outlives the new archive, whose copy sources read from it.
    Archive oldZip;
    std::unordered_set<std::string> repeated;
    const platform::NodeKind oldKind = client.status(zipName).kind;
    if (oldKind != platform::NodeKind::missing) {
        zip_error_t err;
        zip_error_init(&err);
        oldZip.reset(openArchive(createFileReadSource(client, zipName, &err), ZIP_RDONLY, &err));
        if (!oldZip.get()) {
            fail(error, "cannot open existing data.zip (err=" +
                            std::to_string(zip_error_code_zip(&err)) + ")");
        } else {
            repeated = repeatedEntryNames(oldZip.get());
        }
        zip_error_fini(&err);
    }

    // Declared before the new archive, whose sources take from it.
    DeflateAhead ahead(staging);
    TempArchive tmp(client);
    if (!tmp.stream()) return fail(error, "cannot create a temporary file for data.zip");
    Archive newZip;
    zip_error_t err;
    zip_error_init(&err);
    newZip.reset(
        openArchive(createFileWriteSource(tmp.stream(), &err), ZIP_CREATE | ZIP_TRUNCATE, &err));
    const std::string openError = zip_error_strerror(&err);
    zip_error_fini(&err);
    if (!newZip.get()) return fail(error, "zip_open (" + tmp.rel() + "): " + openError);

    bool anyAdded = false;
    StagedNames staged(staging);
    for (const std::string& name : request.entries) {
        if (name.empty()) continue;
        // A name asked for twice is written once; its data is the same both times.
        if (zip_name_locate(newZip.get(), name.c_str(), 0) >= 0) continue;
        const platform::NodeStatus status = staged.status(name);
        std::string reason;
        if (status.kind == platform::NodeKind::missing) {
            reason = addCarriedOver(newZip.get(), oldZip.get(), repeated, name);
        } else if (status.kind == platform::NodeKind::file && status.size > 0 &&
                   status.size <= DeflateAhead::kMaxFileBytes) {
            reason = addDeflatedAhead(newZip.get(), name, ahead, status);
        } else {
            reason = addStaged(newZip.get(), name, staging);
        }
        if (!reason.empty()) return fail(error, reason);
        anyAdded = true;
    }
    ahead.start();

    // Compresses the staged files and copies the carried-over entries into the temporary file.
    if (zip_close(newZip.get()) != 0) {
        std::string reason = std::string("zip_close: ") + zip_strerror(newZip.get());
        newZip.reset();
        return fail(error, reason);
    }
    newZip.release();
    oldZip.reset();

    // libzip writes nothing for an archive without entries; data.zip still has to be one.
    static const unsigned char endOfCentralDirectory[22] = {'P', 'K', 5, 6};
    if (!anyAdded && std::fwrite(endOfCentralDirectory, 1, sizeof(endOfCentralDirectory),
                                 tmp.stream()) != sizeof(endOfCentralDirectory)) {
        return fail(error, "atomic write of data.zip failed");
    }
    const std::uint64_t size = client.status(tmp.rel()).size;
    if (!tmp.finish()) return fail(error, "atomic write of data.zip failed");
    tempRel = tmp.keep();

    logInfo("zip_merge: wrote " + std::to_string(request.entries.size()) + " entries (" +
            std::to_string(size) + " bytes)");
    return true;
}

bool zip_merge(const MergeRequest& request, std::string* error) {
    std::string tempRel;
    if (!zip_build(request, tempRel, error)) return false;
    const fs::path dataZip(request.dataZipPath);
    platform::OwnedFolder client(dataZip.parent_path().string());
    if (!client.rename(tempRel, dataZip.filename().string())) {
        client.removeFile(tempRel);
        return fail(error, "atomic write of data.zip failed");
    }
    client.syncFolder("");
    return true;
}

}  // namespace core
