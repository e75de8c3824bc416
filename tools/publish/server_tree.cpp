/*
 * Keeps a server root on disk: objects stored under their digest, documents with signatures and
 * compressed copies, and a history of replaced documents. open() takes the lock, clears what
 * earlier runs left and repairs the compressed copies; close() clears the temporary folder and
 * lets go of the lock. File contents pass through writeVerified() into a temporary file and are
 * then renamed into place. Objects must be stored and flushed with syncStore() before a manifest
 * naming them goes through publishDocument().
 */
#include "tools/publish/server_tree.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/file_util.h"
#include "core/http_client.h"
#include "core/sha256.h"
#include "platform/file_sync.h"
#include "platform/signals.h"
#include "tools/publish/os_table.h"
#include "tools/publish/report.h"

namespace publish {

namespace fs = std::filesystem;

namespace tree {

std::string clientManifest(const std::string& os) {
    return "client/" + os + "/manifest.json";
}

std::string installerFile(const std::string& name) {
    return std::string(installersDir()) + "/" + name;
}

std::string installerMeta(const std::string& os) {
    return "installer/" + os + ".json";
}

std::string compressedCopy(const std::string& rel, const Encoding& encoding) {
    return rel + encoding.suffix;
}

// A digest starting with "ab12" goes into the subfolder "ab" under its full name, which keeps
// single folders small. The digest must have at least two characters.
std::string object(const std::string& sha256) {
    return std::string(storeDir()) + "/" + sha256.substr(0, 2) + "/" + sha256;
}

}  // namespace tree

// Accepts the 64 lower-case digits of a SHA-256. Upper case is refused, so a digest has one
// spelling and therefore one path in the store.
bool isHexDigest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

namespace {

// "<seconds>.<nanoseconds>" since the epoch: sorts by time and reads back as a number.
std::string timeStamp() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    char buf[48];
    // The nanoseconds are padded to nine digits: 5 ns after second 1700000000 gives
    // "1700000000.000000005". Without the padding the stamps would not sort by time.
    std::snprintf(buf, sizeof(buf), "%lld.%09lld", static_cast<long long>(ns / 1000000000),
                  static_cast<long long>(ns % 1000000000));
    return buf;
}

// Empties the folder but keeps it. Entries are collected first because removing them during the
// iteration may or may not affect what the iterator returns. A missing folder is left at that, and
// errors are ignored.
void clearFolder(const std::string& dir) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        entries.push_back(it->path());
    for (const fs::path& entry : entries)
        fs::remove_all(entry, ec);
}

// relFormat must contain "%s", or replace() would throw. The result follows the order of
// knownOses().
std::vector<std::string> osesWithFile(const std::string& base, const std::string& relFormat) {
    std::vector<std::string> oses;
    for (const OsInfo& os : knownOses()) {
        std::string rel = relFormat;
        rel.replace(rel.find("%s"), 2, os.query);
        if (core::fileExists(base + "/" + rel)) oses.push_back(os.query);
    }
    return oses;
}

}  // namespace

// Lists the paths whether or not the documents exist. open() and alignCompressedCopies() walk this
// list, so a new kind of document has to be added here to be cleaned up and repaired.
std::vector<std::string> documentPaths() {
    std::vector<std::string> docs = {tree::rules(), tree::launcherManifest(), tree::news()};
    for (const OsInfo& os : knownOses()) {
        docs.push_back(tree::clientManifest(os.query));
        docs.push_back(tree::installerMeta(os.query));
    }
    return docs;
}

// True when the copy unpacks to exactly this text. A copy that is missing, unreadable or damaged
// counts as not holding it.
bool compressedCopyHolds(const std::string& path, const Encoding& encoding,
                         const std::string& text) {
    // A copy far larger than any document launchers take holds none of them.
    if (core::fileSizeOrZero(path) > 2 * core::kMaxBodyBytes) return false;
    std::string copy;
    if (!core::readTextFile(path, copy)) return false;
    const std::optional<std::string> bytes = encoding.decompress(copy, text.size());
    return bytes && *bytes == text;
}

std::vector<std::string> clientManifestOses(const std::string& base) {
    return osesWithFile(base, "client/%s/manifest.json");
}

std::vector<std::string> installerMetaOses(const std::string& base) {
    return osesWithFile(base, "installer/%s.json");
}

// Works out the path and creates nothing. Trailing slashes go, so "/srv/tree/" becomes
// "/srv/tree", while "/" stays as it is.
ServerTree::ServerTree(const std::string& root) {
    std::error_code ec;
    fs::path absolute = fs::absolute(root, ec);
    root_ = (ec ? fs::path(root) : absolute).lexically_normal().string();
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
}

// The order matters: the root must exist for the lock file to lie in it, and the lock must be held
// before anything is cleared, or the temporary files of a running command would be deleted.
bool ServerTree::open() {
    if (!core::ensureDir(root_)) {
        printError("cannot create the server root " + root_);
        return false;
    }
    if (!storeFlush_.watch(root_)) {
        printError("cannot open " + root_);
        return false;
    }
    const std::string lockPath = path(".lock");
    // Tried without waiting first, so the note appears just when another command holds the lock.
    // The waiting call can also end through Ctrl-C.
    if (!lock_.tryLock(lockPath)) {
        printNote("waiting for another brevane-publish that works on " + root_ + " ...");
        if (!lock_.lock(lockPath)) {
            printError(platform::interruptRequested() ? "interrupted" : "cannot lock " + lockPath);
            return false;
        }
    }
    // Only a command holding the lock writes into tmp/: what is there now was left by one that
    // was killed.
    clearFolder(path(tree::tmpDir()));
    for (const std::string& doc : documentPaths()) {
        // Left by atomic writes cut short.
        core::removeAtomicWriteLeftovers(path(doc));
        core::removeAtomicWriteLeftovers(path(doc + ".sig"));
        for (const Encoding& encoding : documentEncodings())
            core::removeAtomicWriteLeftovers(path(tree::compressedCopy(doc, encoding)));
    }
    // Made anew after the clearing, because tempPath() hands out names in this folder without
    // creating it.
    if (!core::ensureDir(path(tree::tmpDir()))) {
        printError("cannot create " + path(tree::tmpDir()));
        return false;
    }
    return alignCompressedCopies();
}

// Repairs what a command killed halfway may have left. A copy that matches its document stays; one
// that is stale or has no document is removed; a document without a good copy gets a new one.
bool ServerTree::alignCompressedCopies() {
    for (const std::string& doc : documentPaths()) {
        std::string text;
        // nginx would still send a copy whose document is gone.
        const bool hasDocument = core::readTextFile(path(doc), text);
        for (const Encoding& encoding : documentEncodings()) {
            const std::string copy = path(tree::compressedCopy(doc, encoding));
            std::error_code ec;
            // symlink_status sees the link itself, so a dangling link counts as present and is
            // removed too.
            const bool exists = fs::exists(fs::symlink_status(copy, ec));
            if (exists && hasDocument && compressedCopyHolds(copy, encoding, text)) continue;
            // Flushed, so that a power cut cannot bring it back beside a newer document.
            if (exists && (!core::removeFile(copy) ||
                           !platform::syncDirectory(fs::path(copy).parent_path().string()))) {
                printError("cannot remove " + copy);
                return false;
            }
            if (hasDocument) writeCompressedCopy(doc, encoding, encoding.compress(text));
        }
    }
    return true;
}

// Copies that already hold the text are left alone, as when a document is just signed again.
// encoded, if given, must be in the order of documentEncodings(), since both are read with the
// same index.
void ServerTree::writeCompressedCopies(const std::string& rel, const std::string& text,
                                       const EncodedCopies* encoded) {
    const std::vector<Encoding>& encodings = documentEncodings();
    for (std::size_t i = 0; i < encodings.size(); ++i) {
        if (compressedCopyHolds(path(tree::compressedCopy(rel, encodings[i])), encodings[i], text))
            continue;
        writeCompressedCopy(rel, encodings[i],
                            encoded ? (*encoded)[i] : encodings[i].compress(text));
    }
}

void ServerTree::writeCompressedCopy(const std::string& rel, const Encoding& encoding,
                                     const std::string& bytes) {
    const std::string copy = path(tree::compressedCopy(rel, encoding));
    // Empty bytes stand for a failed compression. This is a warning and not an error because the
    // document is there without the copy.
    if (bytes.empty() || !core::writeFileAtomic(copy, bytes)) {
        printWarning("cannot write " + copy + "; launchers that accept " + encoding.name + " get " +
                     rel + " in another form");
    }
}

// Has to run before a document is replaced, so that no copy of the old text is left beside the new
// one. The folder is flushed just when something was removed.
bool ServerTree::dropCompressedCopies(const std::string& rel, std::string& error) {
    bool removed = false;
    for (const Encoding& encoding : documentEncodings()) {
        const std::string copy = path(tree::compressedCopy(rel, encoding));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(copy, ec))) continue;
        if (!core::removeFile(copy)) {
            error = "cannot remove " + copy;
            return false;
        }
        removed = true;
    }
    // Flushed, so that a power cut cannot bring one back beside a newer document.
    if (removed && !platform::syncDirectory(fs::path(path(rel)).parent_path().string())) {
        error = "cannot flush " + fs::path(path(rel)).parent_path().string();
        return false;
    }
    return true;
}

void ServerTree::close() {
    // Makes a second call, or one after open() failed to get the lock, do nothing.
    if (!lock_.held()) return;
    // Cleared while the lock is still held; afterwards the folder may hold another command's
    // files.
    clearFolder(path(tree::tmpDir()));
    storeFlush_.close();
    lock_.unlock();
}

// The process id and a counter keep names apart: process 4711 gets "4711-1.part", then
// "4711-2.part".
std::string ServerTree::tempPath() {
    return path(tree::tmpDir()) + "/" + std::to_string(getpid()) + "-" +
           std::to_string(++tempCounter_) + ".part";
}

// Compares type and size but does not hash the file again. A link or a file of another size does
// not count, so storeObject() replaces it.
bool ServerTree::hasObject(const Digest& digest) const {
    const std::string file = path(tree::object(digest.sha256));
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(file, ec)) &&
           fs::file_size(file, ec) == digest.size && !ec;
}

// Copies the source into tmp while hashing the very bytes it writes, then compares them with the
// digest from the earlier pass. On failure tmp is removed.
bool ServerTree::writeVerified(const std::string& tmp, const Digest& expected, const Source& source,
                               const std::string& name, bool flush, Progress& progress,
                               std::string& error) {
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
        error = "cannot write " + tmp;
        return false;
    }
    core::Sha256 hash;
    std::uint64_t size = 0;
    bool writeFailed = false;
    bool ok = source([&](const unsigned char* data, std::size_t count) {
        // Returning false stops the copying, so Ctrl-C takes effect between two blocks of a large
        // file.
        if (platform::interruptRequested()) return false;
        if (std::fwrite(data, 1, count, out) != count) {
            writeFailed = true;
            return false;
        }
        hash.update(data, count);
        size += count;
        progress.add(count, name);
        return true;
    });
    // Both calls stand left of "&& ok" so that they run even after a failure; the other way round,
    // the stream would stay open. fclose() writes what is still buffered, so its result counts as
    // well.
    if (flush) ok = platform::syncStream(out) && ok;
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        core::removeFile(tmp);
        // After Ctrl-C error is left unset; the callers test for the interrupt before they print
        // it.
        if (!platform::interruptRequested()) {
            error = writeFailed ? "cannot write " + tmp + " (disk full?)" : "cannot read " + name;
        }
        return false;
    }
    // Catches a source edited since it was hashed. Without this, the store would hold bytes that
    // do not match the digest they are filed under.
    if (hash.finishHex() != expected.sha256 || size != expected.size) {
        core::removeFile(tmp);
        error = name + " changed while it was being published; run the command again";
        return false;
    }
    return true;
}

bool ServerTree::storeObject(const Digest& expected, const Source& source, const std::string& name,
                             Progress& progress, std::string& error) {
    if (hasObject(expected)) {
        // The whole size is added at once, so the bar still reaches its total.
        progress.add(expected.size, name);
        return true;
    }
    const std::string tmp = tempPath();
    // Flushed with the rest of the store, in one go: one flush per file costs more than the
    // copying.
    if (!writeVerified(tmp, expected, source, name, false, progress, error)) return false;
    const std::string target = path(tree::object(expected.sha256));
    const std::string dir = fs::path(target).parent_path().string();
    std::error_code ec;
    // The comma runs the rename and then tests ec. If the folder cannot be made, the rename is
    // skipped. Since the file is complete before it moves, the store never shows a half-written
    // object under its final name.
    if (!core::ensureDir(dir) || (fs::rename(tmp, target, ec), ec)) {
        core::removeFile(tmp);
        error = "cannot move a file into " + dir;
        return false;
    }
    return true;
}

bool ServerTree::syncStore() {
    // Also when this command stored nothing: one that was killed may have left its files in the
    // store unflushed, and a manifest may now name them.
    return storeFlush_.flush();
}

// Must be called before publishDocument(), which otherwise writes no signature and refuses
// documents that have one.
void ServerTree::signWith(const SigningKey& key, std::int64_t validFor) {
    signingKey_ = key;
    validFor_ = validFor;
}

// Writes the document, then its signature, then the compressed copies. The copies come last and
// can fail with a warning, as the first two are then already in place.
bool ServerTree::publishDocument(const std::string& rel, const std::string& text,
                                 std::string& error, const EncodedCopies* encoded) {
    const std::string target = path(rel);
    const std::string sigPath = target + ".sig";
    std::error_code ec;
    // Replacing the text without a key would leave the old signature beside a document it does not
    // match.
    if (!signingKey_ && fs::exists(fs::symlink_status(sigPath, ec))) {
        error = rel + " is signed; give the private key with --key (or name the tree's key " +
                "with keygen --root)";
        return false;
    }
    if (!writeDocument(rel, text, error)) return false;
    if (signingKey_) {
        // signDocument() is given the signature being replaced. On the first signing there is
        // none, so the result of the read is not checked.
        std::string previous;
        core::readTextFile(sigPath, previous);
        if (!core::writeFileAtomic(sigPath,
                                   signDocument(*signingKey_, rel, text, previous, validFor_))) {
            error = "cannot write " + sigPath;
            return false;
        }
    }
    writeCompressedCopies(rel, text, encoded);
    return true;
}

// Text equal to what is there returns early: no history entry is made and the compressed copies
// stay. Otherwise the old version is kept first, and a failure to keep it stops the replacement.
bool ServerTree::writeDocument(const std::string& rel, const std::string& text,
                               std::string& error) {
    const std::string target = path(rel);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) {
        std::string current;
        if (core::readTextFile(target, current) && current == text) return true;
        // Taken once per ServerTree, so all documents one command replaces share a history folder.
        if (historyStamp_.empty()) historyStamp_ = timeStamp();
        const std::string kept =
            path(std::string(tree::historyDir()) + "/" + historyStamp_ + "/" + rel);
        if (!core::ensureParentDir(kept)) {
            error = "cannot create " + fs::path(kept).parent_path().string();
            return false;
        }
        // The link keeps the old bytes because the target is replaced and not rewritten in place.
        // Where linking fails, as on file systems without hard links, the file is copied.
        fs::create_hard_link(target, kept, ec);
        if (ec) fs::copy_file(target, kept, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            error = "cannot keep the previous " + rel + " in " + tree::historyDir() + "/";
            return false;
        }
    }
    // If the run is killed after this, launchers get the plain document until the next open()
    // makes the copies again.
    if (!dropCompressedCopies(rel, error)) return false;
    if (!core::writeFileAtomic(target, text)) {
        error = "cannot write " + target;
        return false;
    }
    return true;
}

// Unlike storeObject(), this has writeVerified() flush the file itself, as its callers need not
// call syncStore() afterwards.
bool ServerTree::publishFile(const std::string& rel, const Digest& expected, const Source& source,
                             const std::string& name, Progress& progress, std::string& error) {
    const std::string tmp = tempPath();
    if (!writeVerified(tmp, expected, source, name, true, progress, error)) return false;
    const std::string target = path(rel);
    if (!core::ensureParentDir(target) || !core::replaceFile(tmp, target)) {
        core::removeFile(tmp);
        error = "cannot move " + name + " into " + target;
        return false;
    }
    // Flushes the folder entry made by the move, so that metadata published next does not outlast
    // the file it names in a power cut.
    platform::syncDirectory(fs::path(target).parent_path().string());
    return true;
}

}  // namespace publish
