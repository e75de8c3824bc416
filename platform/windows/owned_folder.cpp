#include "platform/owned_folder.h"

#include <windows.h>

#include "platform/windows/handle_stream.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Folders on the way are held open without FILE_SHARE_DELETE: while an operation runs, none of
// them can be renamed, removed or replaced by a link.
constexpr DWORD kShareKeepName = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Opens the name itself: a symbolic link, junction or other reparse point is never followed.
constexpr DWORD kNoFollow = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// FILETIME counts 100 ns steps since 1601; the launcher counts nanoseconds since 1970.
std::int64_t nanoseconds(LARGE_INTEGER t) {
    constexpr std::int64_t kEpochDifference = 116444736000000000;
    return (t.QuadPart - kEpochDifference) * 100;
}

bool isMissing(DWORD err) {
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

NodeKind kindOf(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return NodeKind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return NodeKind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return NodeKind::other;
    return NodeKind::file;
}

// The folders from the root down to a path's parent (or the path itself), each held open.
class Walk {
  public:
    Walk() = default;
    ~Walk() {
        for (HANDLE h : held_)
            CloseHandle(h);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // Walks the first count parts below the folder whose handle is root; makes missing ones when
    // create is set.
    bool open(std::intptr_t root, const std::vector<std::string>& parts, std::size_t count,
              bool create) {
        if (root < 0 || !rootPath(reinterpret_cast<HANDLE>(root))) return false;
        for (std::size_t i = 0; i < count; ++i) {
            const std::wstring next = path_ + L"\\" + detail::toWide(parts[i]);
            if (create && !CreateDirectoryW(next.c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS) {
                missing_ = isMissing(GetLastError());
                return false;
            }
            HANDLE h = CreateFileW(next.c_str(), FILE_READ_ATTRIBUTES, kShareKeepName, nullptr,
                                   OPEN_EXISTING, kNoFollow, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                missing_ = isMissing(GetLastError());
                return false;
            }
            held_.push_back(h);
            FILE_BASIC_INFO info{};
            if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof(info)) ||
                kindOf(info.FileAttributes) != NodeKind::folder) {
                return false;
            }
            path_ = next;
        }
        return true;
    }

    // The walked folder's path, in the "\\?\" form.
    const std::wstring& path() const { return path_; }
    // After a failed open: whether a part was missing (rather than a link or not a folder).
    bool missing() const { return missing_; }

  private:
    bool rootPath(HANDLE root) {
        wchar_t buf[32768];
        const DWORD n = GetFinalPathNameByHandleW(root, buf, 32768, FILE_NAME_NORMALIZED);
        if (n == 0 || n >= 32768) return false;
        path_.assign(buf, n);
        return true;
    }

    std::vector<HANDLE> held_;
    std::wstring path_;
    bool missing_ = false;
};

// The parent folder of rel, held open, and the full path of rel itself.
bool openParent(std::intptr_t root, const std::string& rel, bool create, Walk& walk,
                std::wstring& full) {
    std::vector<std::string> parts;
    if (!pathComponents(rel, parts) || parts.empty()) return false;
    if (!walk.open(root, parts, parts.size() - 1, create)) return false;
    full = walk.path() + L"\\" + detail::toWide(parts.back());
    return true;
}

// Removes one name as what it is: a link as a link, a file, or a folder with its contents.
bool removeNode(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return isMissing(GetLastError());
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return DeleteFileW(path.c_str()) || isMissing(GetLastError());
    bool ok = true;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..") ok = removeNode(path + L"\\" + name) && ok;
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
    }
    return (RemoveDirectoryW(path.c_str()) || isMissing(GetLastError())) && ok;
}

}  // namespace

namespace detail {
// Windows has no call that resolves a whole path without links: paths are always walked.
void setWalkOnly(bool) {}
void failNextResolutions(int, int) {}
bool resolvesInOneCall() {
    return false;
}
}  // namespace detail

OwnedFolder::OwnedFolder(const std::string& root) : root_(root) {
    if (root.empty()) return;
    HANDLE h = CreateFileW(detail::toWidePath(root).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof(info)) ||
        (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(h);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

OwnedFolder::OwnedFolder(const OwnedFolder& parent, const std::string& rel)
    : root_(parent.root_ + "/" + rel) {
    std::vector<std::string> parts;
    if (parent.handle_ < 0 || !pathComponents(rel, parts)) return;
    Walk walk;
    if (!walk.open(parent.handle_, parts, parts.size(), false)) return;
    // Held like the root: its own handle, opened where the walk found it.
    HANDLE h = CreateFileW(walk.path().c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, kNoFollow, nullptr);
    if (h != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<std::intptr_t>(h);
}

OwnedFolder::~OwnedFolder() {
    if (handle_ >= 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

NodeStatus OwnedFolder::status(const std::string& rel) const {
    NodeStatus out;
    if (handle_ < 0) return out;
    std::vector<std::string> parts;
    if (!pathComponents(rel, parts)) {
        out.kind = NodeKind::unreachable;
        return out;
    }
    if (parts.empty()) {  // "" or "." is the root itself
        out.kind = NodeKind::folder;
        return out;
    }
    Walk walk;
    if (!walk.open(handle_, parts, parts.size() - 1, false)) {
        if (!walk.missing()) out.kind = NodeKind::unreachable;
        return out;
    }
    const std::wstring full = walk.path() + L"\\" + detail::toWide(parts.back());
    HANDLE h = CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           kNoFollow, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (!isMissing(GetLastError())) out.kind = NodeKind::unreachable;
        return out;
    }
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof(basic)) &&
        GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof(standard))) {
        out.kind = kindOf(basic.FileAttributes);
        if (out.kind == NodeKind::file && GetFileType(h) != FILE_TYPE_DISK)
            out.kind = NodeKind::other;
        if (out.kind == NodeKind::file)
            out.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
        out.modifiedNs = nanoseconds(basic.LastWriteTime);
        out.changedNs = nanoseconds(basic.ChangeTime);
    } else {
        out.kind = NodeKind::unreachable;
    }
    CloseHandle(h);
    return out;
}

std::FILE* OwnedFolder::openFile(const std::string& rel) const {
    Walk walk;
    std::wstring full;
    if (!openParent(handle_, rel, false, walk, full)) return nullptr;
    HANDLE h = CreateFileW(full.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, kNoFollow,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof(info)) ||
        kindOf(info.FileAttributes) != NodeKind::file) {
        CloseHandle(h);
        return nullptr;
    }
    return detail::regularStream(h);
}

std::FILE* OwnedFolder::createFile(const std::string& rel) {
    Walk walk;
    std::wstring full;
    if (!openParent(handle_, rel, true, walk, full)) return nullptr;
    // CREATE_NEW fails on any existing name, a dangling link included.
    return detail::writeStream(CreateFileW(full.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | kNoFollow, nullptr));
}

std::FILE* OwnedFolder::openForAppend(const std::string& rel) {
    Walk walk;
    std::wstring full;
    if (!openParent(handle_, rel, false, walk, full)) return nullptr;
    HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, kNoFollow, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    FILE_BASIC_INFO info{};
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER end{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof(info)) ||
        kindOf(info.FileAttributes) != NodeKind::file || GetFileType(h) != FILE_TYPE_DISK ||
        !SetFileTime(h, nullptr, nullptr, &now) ||
        !SetFilePointerEx(h, LARGE_INTEGER{}, &end, FILE_END)) {
        CloseHandle(h);
        return nullptr;
    }
    return detail::appendStream(h);
}

bool OwnedFolder::makeFolders(const std::string& rel) {
    std::vector<std::string> parts;
    if (!pathComponents(rel, parts)) return false;
    Walk walk;
    return walk.open(handle_, parts, parts.size(), true);
}

bool OwnedFolder::rename(const std::string& from, const std::string& to) {
    Walk fromWalk, toWalk;
    std::wstring fromFull, toFull;
    if (!openParent(handle_, from, false, fromWalk, fromFull) ||
        !openParent(handle_, to, true, toWalk, toFull)) {
        return false;
    }
    const DWORD target = GetFileAttributesW(toFull.c_str());
    if (target != INVALID_FILE_ATTRIBUTES && kindOf(target) == NodeKind::folder) return false;
    // A link at to is a directory entry of its own: it is replaced, not followed.
    if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY) &&
        !RemoveDirectoryW(toFull.c_str())) {
        return false;
    }
    // A name that another writer is replacing at the same moment, or that a scanner holds open
    // without sharing its deletion, cannot be replaced for a moment: tried again for a second.
    constexpr int kBusyRetries = 20;
    constexpr DWORD kBusyRetryMs = 50;
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(fromFull.c_str(), toFull.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        const DWORD err = GetLastError();
        if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) ||
            attempt == kBusyRetries) {
            return false;
        }
        Sleep(kBusyRetryMs);
    }
}

bool OwnedFolder::removeFile(const std::string& rel) {
    if (handle_ < 0) return false;
    Walk walk;
    std::wstring full;
    if (!openParent(handle_, rel, false, walk, full)) return walk.missing();
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return isMissing(GetLastError());
    if (kindOf(attributes) == NodeKind::folder) return false;
    return removeNode(full);
}

bool OwnedFolder::removeEmptyFolder(const std::string& rel) {
    if (handle_ < 0) return false;
    Walk walk;
    std::wstring full;
    if (!openParent(handle_, rel, false, walk, full)) return walk.missing();
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return isMissing(GetLastError());
    if (kindOf(attributes) != NodeKind::folder) return false;
    return RemoveDirectoryW(full.c_str()) != 0 || isMissing(GetLastError());
}

bool OwnedFolder::removeTree(const std::string& rel) {
    if (handle_ < 0) return false;
    Walk walk;
    std::wstring full;
    if (!openParent(handle_, rel, false, walk, full)) return walk.missing();
    return removeNode(full);
}

std::vector<FolderEntry> OwnedFolder::list(const std::string& rel) const {
    std::vector<FolderEntry> out;
    std::vector<std::string> parts;
    if (!pathComponents(rel, parts)) return out;
    Walk walk;
    if (!walk.open(handle_, parts, parts.size(), false)) return out;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW((walk.path() + L"\\*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        out.push_back(FolderEntry{detail::toUtf8(name), kindOf(entry.dwFileAttributes)});
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return out;
}

// NTFS journals creations, renames and removals itself; a folder cannot be flushed like a file.
bool OwnedFolder::syncFolder(const std::string& rel) const {
    std::vector<std::string> parts;
    if (!pathComponents(rel, parts)) return false;
    Walk walk;
    return walk.open(handle_, parts, parts.size(), false);
}

}  // namespace platform
