#include "platform/owned_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/linux/regular_stream.h"

namespace platform {

namespace {

std::atomic<bool> gWalkOnly{false};
// Set once openat2 turned out to be missing (an old kernel) or filtered (some sandboxes).
std::atomic<bool> gNoOpenat2{false};

// A descriptor that closes itself unless it only borrows one.
class Fd {
  public:
    Fd() = default;
    Fd(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_), owned_(other.owned_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            owned_ = other.owned_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    void reset() {
        if (fd_ >= 0 && owned_) close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
    bool owned_ = true;
};

// The components of a relative path; false for "..".
bool splitPath(const std::string& rel, std::vector<std::string>& parts) {
    std::string::size_type start = 0;
    while (start <= rel.size()) {
        std::string::size_type end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        std::string part = rel.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return true;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

NodeKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return NodeKind::file;
    if (S_ISDIR(mode)) return NodeKind::folder;
    if (S_ISLNK(mode)) return NodeKind::link;
    return NodeKind::other;
}

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The kernel resolves the whole chain in one call, refusing links and escapes. Sets errno and
// returns -1 with errno ENOSYS when the call cannot be used here.
int openBeneath(int root, const std::string& rel, int flags) {
    if (gWalkOnly || gNoOpenat2) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<__u64>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, root, rel.c_str(), &how, sizeof(how));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) {
        gNoOpenat2 = true;
        errno = ENOSYS;
    }
    return static_cast<int>(fd);
}

// The folder made of the first count parts, as a path-only descriptor; made (with its parents)
// when create is set. Fails with errno set: ENOENT when missing, ELOOP or ENOTDIR when a part is
// a link or not a folder.
Fd openChain(int root, const std::vector<std::string>& parts, std::size_t count, bool create) {
    if (count == 0) return Fd(root, false);
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int direct = openBeneath(root, joined(parts, count), kFlags);
    if (direct >= 0) return Fd(direct, true);
    if (errno != ENOSYS && !(create && errno == ENOENT)) return Fd();

    Fd current(root, false);
    for (std::size_t i = 0; i < count; ++i) {
        if (create && mkdirat(current.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST)
            return Fd();
        const int next = openat(current.get(), parts[i].c_str(), kFlags);
        if (next < 0) return Fd();
        current = Fd(next, true);
    }
    return current;
}

// The parent folder of rel and the last name; false (errno set) when there is none.
bool openParent(int root, const std::string& rel, bool create, Fd& parent, std::string& leaf) {
    std::vector<std::string> parts;
    if (!splitPath(rel, parts) || parts.empty()) {
        errno = EINVAL;
        return false;
    }
    parent = openChain(root, parts, parts.size() - 1, create);
    if (!parent.ok()) return false;
    leaf = parts.back();
    return true;
}

// A folder itself, opened for reading its entries or flushing it.
Fd openFolderForReading(int root, const std::string& rel) {
    std::vector<std::string> parts;
    if (!splitPath(rel, parts)) return Fd();
    Fd folder = openChain(root, parts, parts.size(), false);
    if (!folder.ok()) return Fd();
    return Fd(openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), true);
}

bool removeContents(int folder);

bool removeNode(int parent, const char* name) {
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    const int sub = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return false;
    const bool emptied = removeContents(sub);
    return (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && emptied;
}

// Takes folder over and closes it.
bool removeContents(int folder) {
    DIR* dir = fdopendir(folder);
    if (!dir) {
        close(folder);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    bool ok = true;
    for (const std::string& name : names)
        ok = removeNode(dirfd(dir), name.c_str()) && ok;
    closedir(dir);
    return ok;
}

}  // namespace

namespace detail {
void setWalkOnly(bool walkOnly) {
    gWalkOnly = walkOnly;
}
}  // namespace detail

OwnedFolder::OwnedFolder(const std::string& root) : root_(root) {
    if (!root.empty()) handle_ = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

OwnedFolder::~OwnedFolder() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

NodeStatus OwnedFolder::status(const std::string& rel) const {
    NodeStatus out;
    const int root = static_cast<int>(handle_);
    if (root < 0) return out;
    std::vector<std::string> parts;
    if (!splitPath(rel, parts)) {
        out.kind = NodeKind::unreachable;
        return out;
    }
    struct stat st;
    if (parts.empty()) {  // "" or "." is the root itself
        if (fstat(root, &st) == 0) out.kind = NodeKind::folder;
        return out;
    }
    const Fd parent = openChain(root, parts, parts.size() - 1, false);
    if (!parent.ok()) {
        if (errno != ENOENT) out.kind = NodeKind::unreachable;
        return out;
    }
    const std::string& leaf = parts.back();
    if (fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) out.kind = NodeKind::unreachable;
        return out;
    }
    out.kind = kindOf(st.st_mode);
    if (out.kind == NodeKind::file) out.size = static_cast<std::uint64_t>(st.st_size);
    out.modifiedNs = nanoseconds(st.st_mtim);
    out.changedNs = nanoseconds(st.st_ctim);
    return out;
}

std::FILE* OwnedFolder::openFile(const std::string& rel) const {
    Fd parent;
    std::string leaf;
    if (handle_ < 0 || !openParent(static_cast<int>(handle_), rel, false, parent, leaf))
        return nullptr;
    // Looked at before opening, so that a FIFO or device is never opened at all; looked at again
    // after, in case the name was replaced in between.
    struct stat st;
    if (fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    return detail::regularStream(
        openat(parent.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

std::FILE* OwnedFolder::createFile(const std::string& rel) {
    Fd parent;
    std::string leaf;
    if (handle_ < 0 || !openParent(static_cast<int>(handle_), rel, true, parent, leaf))
        return nullptr;
    Fd file(openat(parent.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0666),
            true);
    if (!file.ok()) return nullptr;
    std::FILE* stream = fdopen(file.get(), "wb");
    if (stream) file.release();
    return stream;
}

bool OwnedFolder::makeFolders(const std::string& rel) {
    std::vector<std::string> parts;
    if (handle_ < 0 || !splitPath(rel, parts)) return false;
    return openChain(static_cast<int>(handle_), parts, parts.size(), true).ok();
}

bool OwnedFolder::rename(const std::string& from, const std::string& to) {
    const int root = static_cast<int>(handle_);
    Fd fromParent, toParent;
    std::string fromLeaf, toLeaf;
    if (root < 0 || !openParent(root, from, false, fromParent, fromLeaf) ||
        !openParent(root, to, true, toParent, toLeaf)) {
        return false;
    }
    return renameat(fromParent.get(), fromLeaf.c_str(), toParent.get(), toLeaf.c_str()) == 0;
}

bool OwnedFolder::removeFile(const std::string& rel) {
    Fd parent;
    std::string leaf;
    if (handle_ < 0) return false;
    if (!openParent(static_cast<int>(handle_), rel, false, parent, leaf)) return errno == ENOENT;
    return unlinkat(parent.get(), leaf.c_str(), 0) == 0 || errno == ENOENT;
}

bool OwnedFolder::removeTree(const std::string& rel) {
    Fd parent;
    std::string leaf;
    if (handle_ < 0) return false;
    if (!openParent(static_cast<int>(handle_), rel, false, parent, leaf)) return errno == ENOENT;
    return removeNode(parent.get(), leaf.c_str());
}

std::vector<FolderEntry> OwnedFolder::list(const std::string& rel) const {
    std::vector<FolderEntry> out;
    if (handle_ < 0) return out;
    Fd folder = openFolderForReading(static_cast<int>(handle_), rel);
    if (!folder.ok()) return out;
    DIR* dir = fdopendir(folder.get());
    if (!dir) return out;
    folder.release();
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        FolderEntry e;
        e.name = entry->d_name;
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            e.kind = kindOf(st.st_mode);
        } else if (errno != ENOENT) {
            e.kind = NodeKind::unreachable;
        }
        if (e.kind != NodeKind::missing) out.push_back(std::move(e));
    }
    closedir(dir);
    return out;
}

bool OwnedFolder::syncFolder(const std::string& rel) const {
    if (handle_ < 0) return false;
    Fd folder = openFolderForReading(static_cast<int>(handle_), rel);
    return folder.ok() && fsync(folder.get()) == 0;
}

}  // namespace platform
