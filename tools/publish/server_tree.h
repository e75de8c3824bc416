#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "platform/file_sync.h"
#include "tools/publish/content.h"
#include "tools/publish/encodings.h"
#include "tools/publish/signing.h"

namespace publish {

// The layout of a server root. nginx serves only what the launcher asks for:
//   client/<os>/manifest.json    the client manifest of each OS
//   launcher/client-data.json    the client-data rules
//   launcher/manifest.json       the launcher asset manifest
//   launcher/news.json           the news
//   launcher/installers/<name>   launcher installers
//   installer/<os>.json          the installer metadata of each OS
//   <document>.sig               beside each document above: its signature, when signed
//   <document>.gz, <document>.br beside each document above: its gzip and brotli forms, which
//                                nginx sends to clients that accept them (always the
//                                document's bytes)
//   store/<ab>/<sha256>          every client file and asset, by digest, never rewritten
// and never these:
//   history/<time>/...           documents as they were before a command replaced them
//   tmp/                         files being written
//   .lock                        held by the command that changes the tree
//   signing-key                  the path of the tree's private key (kept outside the tree)
namespace tree {

std::string clientManifest(const std::string& os);
inline const char* rules() {
    return "launcher/client-data.json";
}
inline const char* launcherManifest() {
    return "launcher/manifest.json";
}
inline const char* news() {
    return "launcher/news.json";
}
inline const char* installersDir() {
    return "launcher/installers";
}
std::string installerFile(const std::string& name);
std::string installerMeta(const std::string& os);
// The copy of the document at rel in an encoding.
std::string compressedCopy(const std::string& rel, const Encoding& encoding);
std::string object(const std::string& sha256);
inline const char* storeDir() {
    return "store";
}
inline const char* historyDir() {
    return "history";
}
inline const char* tmpDir() {
    return "tmp";
}

}  // namespace tree

class ServerTree {
  public:
    // root is made absolute; nothing is created.
    explicit ServerTree(const std::string& root);
    ~ServerTree() { close(); }
    ServerTree(const ServerTree&) = delete;
    ServerTree& operator=(const ServerTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    // Creates the root when missing, takes its lock (waiting, with a message, while another
    // command holds it), clears what an interrupted command left in tmp/ and brings the
    // compressed copies in line with their documents (written by older versions of this tool, or
    // by hand). False with a message printed when that fails.
    bool open();

    // A fresh name in tmp/; the file is removed by close() unless it was renamed away.
    std::string tempPath();
    // Removes what is left in tmp/ and releases the lock.
    void close();

    // Whether the store holds the digest with this size.
    bool hasObject(const Digest& digest) const;
    // Copies the source into the store under its digest: written into tmp/, checked against the
    // digest, renamed into place. A present object is left alone. Not yet flushed to disk: see
    // syncStore. False with error set (or on Ctrl-C).
    bool storeObject(const Digest& expected, const Source& source, const std::string& name,
                     Progress& progress, std::string& error);
    // Flushes the store to disk in one go, so that no document can name a file that a power cut
    // takes back.
    bool syncStore();

    // Signs every document published from now on: its signature document is written right
    // after it, valid for validFor seconds.
    void signWith(const SigningKey& key, std::int64_t validFor);

    // Replaces a document atomically; the version it replaces is kept under history/ first.
    // Refused for a signed document when no key was given: its old signature would no longer
    // fit, and launchers that check signatures would refuse it. In order: the old compressed
    // copy goes, the document, its signature, the new compressed copy. So whatever a launcher
    // reads in between, a compressed copy holds the document's bytes, and the signature lags
    // behind the document (one pass sees a mismatch) but never runs ahead of it.
    // encoded: text's compressed copies when the caller made them already.
    bool publishDocument(const std::string& rel, const std::string& text, std::string& error,
                         const EncodedCopies* encoded = nullptr);
    // Copies a file into place atomically (through tmp/), checked against its digest.
    bool publishFile(const std::string& rel, const Digest& expected, const Source& source,
                     const std::string& name, Progress& progress, std::string& error);

  private:
    bool writeDocument(const std::string& rel, const std::string& text, std::string& error);
    // Writes each compressed copy of rel that does not already hold text; a copy that cannot be
    // written is said and left out, which costs only bytes on the wire.
    void writeCompressedCopies(const std::string& rel, const std::string& text,
                               const EncodedCopies* encoded = nullptr);
    void writeCompressedCopy(const std::string& rel, const Encoding& encoding,
                             const std::string& bytes);
    bool dropCompressedCopies(const std::string& rel, std::string& error);
    bool alignCompressedCopies();
    // flush: to disk before returning.
    bool writeVerified(const std::string& tmp, const Digest& expected, const Source& source,
                       const std::string& name, bool flush, Progress& progress, std::string& error);

    std::string root_;
    std::string historyStamp_;
    platform::FileLock lock_;
    std::uint64_t tempCounter_ = 0;
    platform::FileSystemFlush storeFlush_;
    std::optional<SigningKey> signingKey_;
    std::int64_t validFor_ = 0;
};

// Every document a tree may hold (relative to its root), present or not.
std::vector<std::string> documentPaths();

// Whether the copy at path in an encoding holds exactly text.
bool compressedCopyHolds(const std::string& path, const Encoding& encoding,
                         const std::string& text);

// The documents of a tree (or of one of its history folders) that name stored files.
std::vector<std::string> clientManifestOses(const std::string& base);
std::vector<std::string> installerMetaOses(const std::string& base);

bool isHexDigest(const std::string& text);

}  // namespace publish
