// brevane-publish gc: removes stored files and installers that no document names any more.
#include <chrono>
#include <filesystem>
#include <set>
#include <vector>

#include "base/file_util.h"
#include "core/format_bytes.h"
#include "tools/publish/commands.h"
#include "tools/publish/duration.h"
#include "tools/publish/report.h"
#include "tools/publish/server_tree.h"
#include "tools/publish/tree_documents.h"

namespace publish {

namespace fs = std::filesystem;

namespace {

// The entries of a folder, listed before anything in it is removed; none when it is missing.
std::vector<fs::path> listFolder(const std::string& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        out.push_back(it->path());
    return out;
}

double secondsSinceEpoch() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int runGc(const Args& args) {
    const std::string keepText = args.has("--keep") ? args.value("--keep") : "24h";
    const double keep = parseSeconds(keepText);
    if (keep < 0) {
        printError("--keep takes a duration such as 90s, 30m, 24h or 7d, not '" + keepText + "'");
        return kUsage;
    }
    ServerTree tree(args.value("--root"));
    if (!core::isDirectory(tree.root())) {
        printError(tree.root() + " is not a folder");
        return kFailed;
    }
    if (!tree.open()) return failedOrInterrupted();

    // What launchers may still ask for: the files of the current documents and of those
    // replaced within the keep time (a launcher may be in the middle of an update from one).
    std::vector<std::string> problems;
    TreeDocuments docs;
    readTreeDocuments(tree.root(), docs, problems);
    std::vector<fs::path> expired;
    const double now = secondsSinceEpoch();
    for (const fs::path& entry : listFolder(tree.path(tree::historyDir()))) {
        const std::string stamp = entry.filename().string();
        char* end = nullptr;
        const double replacedAt = std::strtod(stamp.c_str(), &end);
        if (end == stamp.c_str() || *end != '\0') {
            printWarning("left alone: " + entry.string() + " (not a history folder)");
            continue;
        }
        if (now - replacedAt > keep) {
            expired.push_back(entry);
        } else {
            readTreeDocuments(entry.string(), docs, problems);
        }
    }
    if (!problems.empty()) {
        printProblems(problems);
        printError("cannot tell which files are still needed; nothing was removed");
        return kFailed;
    }
    std::set<std::string> needed;
    for (const NamedFile& f : docs.objects)
        needed.insert(f.digest.sha256);
    std::set<std::string> neededInstallers;
    for (const NamedFile& f : docs.installers)
        neededInstallers.insert(f.path);

    std::size_t removed = 0, kept = 0;
    std::uint64_t freed = 0;
    auto drop = [&](const fs::path& file) {
        const std::uint64_t size = core::fileSizeOrZero(file.string());
        if (core::removeFile(file.string())) {
            ++removed;
            freed += size;
        }
    };
    std::error_code ec;
    for (const fs::path& shard : listFolder(tree.path(tree::storeDir()))) {
        const std::string prefix = shard.filename().string();
        for (const fs::path& object : listFolder(shard.string())) {
            const std::string name = object.filename().string();
            if (!isHexDigest(name) || name.compare(0, 2, prefix) != 0) {
                printWarning("left alone: " + object.string() + " (not a stored file)");
            } else if (needed.count(name)) {
                ++kept;
            } else {
                drop(object);
            }
        }
        fs::remove(shard, ec);  // only when empty
    }
    for (const fs::path& file : listFolder(tree.path(tree::installersDir()))) {
        if (neededInstallers.count(file.filename().string())) {
            ++kept;
        } else {
            drop(file);
        }
    }
    for (const fs::path& dir : expired)
        core::removeTree(dir.string());
    fs::remove(tree.path(tree::historyDir()), ec);  // only when empty
    tree.close();
    printNote("removed " + std::to_string(removed) + " files (" +
              core::formatBinaryBytes(static_cast<double>(freed)) +
              ") that no document of the last " + keepText + " names; kept " +
              std::to_string(kept) + "; dropped " + std::to_string(expired.size()) +
              " expired history folders");
    return kOk;
}

}  // namespace publish
