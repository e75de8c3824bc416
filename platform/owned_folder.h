#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// What a name below an owned folder is, seen without following a link there.
enum class NodeKind {
    missing,      // nothing by that name
    file,         // a regular file
    folder,       // a real folder
    link,         // a symbolic link or another kind of redirection; never followed
    other,        // a FIFO, socket or device: never opened
    unreachable,  // a folder on the way is a link or not a folder, or cannot be opened
};

struct NodeStatus {
    NodeKind kind = NodeKind::missing;
    std::uint64_t size = 0;       // regular files only
    std::int64_t modifiedNs = 0;  // last write, as programs may set it
    std::int64_t changedNs = 0;   // last change of data or metadata; programs cannot set it back
};

struct FolderEntry {
    std::string name;
    NodeKind kind = NodeKind::missing;
};

// A folder that the launcher owns (the client folder, the launcher's data folder). The folder
// itself is taken where it is found: the player may have put it anywhere. Below it every path is
// relative and "/"-separated ("." and empty components are skipped, ".." is refused), and no
// operation passes through a link: a link on the way makes the path unreachable, a link at its
// end is acted on as the link itself. So nothing outside the folder is ever created, written,
// renamed or removed through it, and reading never blocks on a FIFO or a device.
class OwnedFolder {
  public:
    // Opens root; isOpen() is false when it is missing or not a folder.
    explicit OwnedFolder(const std::string& root);
    // The folder rel below parent, reached through no link, as an owned folder of its own;
    // isOpen() is false when it is missing, a link or anything but a real folder.
    OwnedFolder(const OwnedFolder& parent, const std::string& rel);
    ~OwnedFolder();
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;

    bool isOpen() const { return handle_ >= 0; }
    const std::string& path() const { return root_; }

    NodeStatus status(const std::string& rel) const;
    // A regular file opened for reading; null for anything else or on error.
    std::FILE* openFile(const std::string& rel) const;
    // A new file opened for writing, its missing folders made first. Null when anything exists
    // by that name already (a dangling link too), or a folder on the way cannot be made.
    std::FILE* createFile(const std::string& rel);
    // An existing regular file opened for writing at its end, its modification time set to now
    // (a file taken over counts as written from then on). Null for anything else (a link, a FIFO,
    // a folder, a missing file), never opened through a link.
    std::FILE* openForAppend(const std::string& rel);
    // Makes rel and its missing parents as real folders; false when one of them exists as
    // anything else (a link included).
    bool makeFolders(const std::string& rel);
    // Moves from to to in one step, replacing a file, link or other node at to (never what a
    // link points to); the folders of to are made first. A folder at to is not replaced.
    bool rename(const std::string& from, const std::string& to);
    // Removes one file, link or other node (not a folder); a missing one counts as removed.
    bool removeFile(const std::string& rel);
    // Removes the folder rel only when it is empty, in one step; a missing one counts as removed.
    bool removeEmptyFolder(const std::string& rel);
    // Removes rel with everything below it; links in it are removed, never followed. A missing
    // one counts as removed. The root itself cannot be removed.
    bool removeTree(const std::string& rel);
    // The entries of a folder ("" is the root); empty when it cannot be read.
    std::vector<FolderEntry> list(const std::string& rel) const;
    // Makes creations, renames and removals inside the folder durable.
    bool syncFolder(const std::string& rel) const;

  private:
    std::string root_;
    std::intptr_t handle_ = -1;  // the system's handle of the open root
};

// The names of a "/"-separated relative path, without "." and empty components; false when one
// of them is "..". The one rule for spelling a path below a folder.
bool pathComponents(const std::string& rel, std::vector<std::string>& parts);

namespace detail {
// Resolves paths by walking them one folder at a time, as on a system without the direct call;
// tests run the same cases both ways.
void setWalkOnly(bool walkOnly);
// The next count one-call resolutions fail with error, as the kernel's would (a concurrent
// rename, a sandbox's filter).
void failNextResolutions(int error, int count);
// Whether paths are still resolved in one call rather than walked.
bool resolvesInOneCall();
}  // namespace detail

}  // namespace platform
