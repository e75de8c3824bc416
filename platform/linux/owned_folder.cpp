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
// Tests make the next calls fail as the kernel would.
std::atomic<int> gInjectedErrno{0};
std::atomic<int> gInjectedCount{0};
// A rename anywhere on the system during a resolution makes the kernel give up with EAGAIN,
// rather than risk a wrong answer; another try almost always gets through.
constexpr int kBusyRetries = 4;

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

long callOpenat2(int root, const std::string& rel, int flags) {
    if (gInjectedCount > 0 && gInjectedCount.fetch_sub(1) > 0) {
        errno = gInjectedErrno;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<__u64>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    return syscall(SYS_openat2, root, rel.c_str(), &how, sizeof(how));
}

// The kernel resolves the whole chain in one call, refusing links and escapes. Returns -1 with
// errno ENOSYS when this call is better made by the walk: openat2 missing (ENOSYS, E2BIG: an old
// kernel, from then on for good), refused (EPERM, see openChain), or still busy after retries.
int openBeneath(int root, const std::string& rel, int flags) {
    if (gWalkOnly || gNoOpenat2) {
        errno = ENOSYS;
        return -1;
    }
    long fd = callOpenat2(root, rel, flags);
    for (int retry = 0; fd < 0 && errno == EAGAIN && retry < kBusyRetries; ++retry)
        fd = callOpenat2(root, rel, flags);
    if (fd < 0 && (errno == ENOSYS || errno == E2BIG)) gNoOpenat2 = true;
    if (fd < 0 && (errno == ENOSYS || errno == E2BIG || errno == EPERM || errno == EAGAIN)) {
        errno = errno == EPERM ? EPERM : ENOSYS;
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
    const bool refused = errno == EPERM;
    if (errno != ENOSYS && !refused && !(create && errno == ENOENT)) return Fd();

    Fd current(root, false);
    for (std::size_t i = 0; i < count; ++i) {
        if (create && mkdirat(current.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST)
            return Fd();
        const int next = openat(current.get(), parts[i].c_str(), kFlags);
        if (next < 0) return Fd();
        current = Fd(next, true);
    }
    // openat2 said EPERM where the walk, opening the same folders with the same checks, got
    // through: the call itself is filtered (a seccomp policy in a sandbox), which lasts as long as
    // the process, so the walk takes over for good. Had the walk failed too, the refusal was about
    // the path, and openat2 stays in use.
    if (refused) gNoOpenat2 = true;
    return current;
}

// The parent folder of rel and the last name; false (errno set) when there is none.
bool openParent(int root, const std::string& rel, bool create, Fd& parent, std::string& leaf) {
    std::vector<std::string> parts;
    if (!pathComponents(rel, parts) || parts.empty()) {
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
    if (!pathComponents(rel, parts)) return Fd();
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
    if (!walkOnly) gNoOpenat2 = false;
}
void failNextResolutions(int error, int count) {
    gInjectedErrno = error;
    gInjectedCount = count;
}
bool resolvesInOneCall() {
    return !gWalkOnly && !gNoOpenat2;
}
}  // namespace detail

OwnedFolder::OwnedFolder(const std::string& root) : root_(root) {
    if (!root.empty()) handle_ = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

OwnedFolder::OwnedFolder(const OwnedFolder& parent, const std::string& rel)
    : root_(parent.root_ + "/" + rel) {
    std::vector<std::string> parts;
    if (parent.handle_ < 0 || !pathComponents(rel, parts)) return;
    handle_ = openChain(static_cast<int>(parent.handle_), parts, parts.size(), false).release();
    if (parts.empty() && handle_ >= 0)
        handle_ = fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0);
}

OwnedFolder::~OwnedFolder() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

NodeStatus OwnedFolder::status(const std::string& rel) const {
    NodeStatus out;
    const int root = static_cast<int>(handle_);
    if (root < 0) return out;
    std::vector<std::string> parts;
    if (!pathComponents(rel, parts)) {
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

// The folder of a regular file below root, and the file's name in it. Looked at before opening,
// so that a FIFO or device is never opened at all; callers look again after, in case the name
// was replaced in between.
static bool regularFileAt(std::intptr_t root, const std::string& rel, Fd& parent,
                          std::string& leaf) {
    if (root < 0 || !openParent(static_cast<int>(root), rel, false, parent, leaf)) return false;
    struct stat st;
    return fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

std::FILE* OwnedFolder::openFile(const std::string& rel) const {
    Fd parent;
    std::string leaf;
    if (!regularFileAt(handle_, rel, parent, leaf)) return nullptr;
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

std::FILE* OwnedFolder::openForAppend(const std::string& rel) {
    Fd parent;
    std::string leaf;
    if (!regularFileAt(handle_, rel, parent, leaf)) return nullptr;
    struct stat st;
    // Non-blocking, so that a FIFO put in its place meanwhile cannot make the open wait.
    Fd file(openat(parent.get(), leaf.c_str(),
                   O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC),
            true);
    if (!file.ok() || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const int flags = fcntl(file.get(), F_GETFL);
    if (flags < 0 || fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        futimens(file.get(), nullptr) != 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(file.get(), "ab");
    if (stream) file.release();
    return stream;
}

bool OwnedFolder::makeFolders(const std::string& rel) {
    std::vector<std::string> parts;
    if (handle_ < 0 || !pathComponents(rel, parts)) return false;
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

bool OwnedFolder::removeEmptyFolder(const std::string& rel) {
    Fd parent;
    std::string leaf;
    if (handle_ < 0) return false;
    if (!openParent(static_cast<int>(handle_), rel, false, parent, leaf)) return errno == ENOENT;
    return unlinkat(parent.get(), leaf.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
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
