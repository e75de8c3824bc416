#include "tools/publish/folder_scan.h"

#include <algorithm>
#include <filesystem>

#include "core/format_bytes.h"
#include "core/manifest.h"
#include "tools/publish/utf8.h"

namespace publish {

namespace fs = std::filesystem;

namespace {

struct Scan {
    fs::path root;  // canonical
    std::vector<SourceFile>& files;
    std::vector<std::string>& problems;
    std::vector<fs::path> open;  // canonical folders being walked, outermost first
};

bool inside(const fs::path& path, const fs::path& root) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

void walk(Scan& scan, const fs::path& dir, const std::string& prefix);

void take(Scan& scan, const fs::directory_entry& entry, const std::string& rel) {
    std::error_code ec;
    const fs::file_status own = entry.symlink_status(ec);
    fs::path real = entry.path();
    fs::file_status st = own;
    if (fs::is_symlink(own)) {
        real = fs::canonical(entry.path(), ec);
        if (ec) {
            scan.problems.push_back("'" + rel + "' is a broken link");
            return;
        }
        if (!inside(real, scan.root)) {
            scan.problems.push_back("'" + rel + "' is a link to " + real.string() +
                                    ", outside the folder being published");
            return;
        }
        st = fs::status(real, ec);
    }
    if (fs::is_directory(st)) {
        if (fs::is_symlink(own)) {
            const fs::path target = real;
            if (std::find(scan.open.begin(), scan.open.end(), target) != scan.open.end()) {
                scan.problems.push_back("'" + rel +
                                        "' is a link back into a folder that contains it");
                return;
            }
        }
        walk(scan, real, rel + "/");
        return;
    }
    if (!fs::is_regular_file(st)) {
        scan.problems.push_back("'" + rel + "' is not a regular file");
        return;
    }
    const std::uint64_t size = fs::file_size(real, ec);
    if (ec) {
        scan.problems.push_back("cannot read the size of '" + rel + "'");
        return;
    }
    if (size > core::kMaxManifestFileSize) {
        // In bytes too: just over the limit reads "10.0 GiB" like the limit itself.
        scan.problems.push_back(
            "'" + rel + "' is " + core::formatBinaryBytes(static_cast<double>(size)) + " (" +
            std::to_string(size) + " bytes); the launcher takes files of at most 10 GiB (" +
            std::to_string(core::kMaxManifestFileSize) + " bytes)");
        return;
    }
    scan.files.push_back({rel, real.string(), size});
}

void walk(Scan& scan, const fs::path& dir, const std::string& prefix) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(dir, ec);
    scan.open.push_back(ec ? dir : canonical);
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string rel = prefix + name;
        if (!isValidUtf8(rel)) {
            scan.problems.push_back("'" + rel + "' is not a UTF-8 name");
            continue;
        }
        if (!core::isSafeRelativePath(rel)) {
            scan.problems.push_back("'" + rel +
                                    "' has a name the launcher refuses (no control characters, "
                                    "backslashes or colons)");
            continue;
        }
        take(scan, *it, rel);
    }
    if (ec) {
        scan.problems.push_back("cannot read the folder '" +
                                (prefix.empty() ? dir.string() : prefix) + "'");
    }
    scan.open.pop_back();
}

}  // namespace

bool scanFolder(const std::string& folder, std::vector<SourceFile>& files,
                std::vector<std::string>& problems) {
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(root, ec)) {
        problems.push_back(folder + " is not a folder");
        return false;
    }
    Scan scan{root, files, problems, {}};
    const std::size_t before = problems.size();
    walk(scan, root, "");
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.relPath < b.relPath; });
    return problems.size() == before;
}

}  // namespace publish
