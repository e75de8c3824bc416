// brevane-publish client: a client folder into the store and the manifest of one OS.
#include <filesystem>
#include <optional>

#include "base/file_util.h"
#include "core/format_bytes.h"
#include "platform/signals.h"
#include "tools/publish/client_layout.h"
#include "tools/publish/commands.h"
#include "tools/publish/data_zip.h"
#include "tools/publish/folder_scan.h"
#include "tools/publish/os_table.h"
#include "tools/publish/publish_manifest.h"
#include "tools/publish/report.h"
#include "tools/publish/tree_key.h"

namespace publish {

namespace fs = std::filesystem;

namespace {

// Whether one of the two folders lies inside the other (or they are the same).
bool overlap(const std::string& a, const std::string& b) {
    std::error_code ec;
    const fs::path pa = fs::weakly_canonical(a, ec);
    const fs::path pb = fs::weakly_canonical(b, ec);
    if (ec) return false;
    auto ia = pa.begin();
    auto ib = pb.begin();
    for (; ia != pa.end() && ib != pb.end(); ++ia, ++ib) {
        if (*ia != *ib) return false;
    }
    return true;
}

}  // namespace

int failedOrInterrupted() {
    if (platform::interruptRequested()) {
        printError("interrupted; nothing was published");
        return kInterrupted;
    }
    return kFailed;
}

bool checkSourceFolder(const std::string& folder, const std::string& root) {
    if (!core::isDirectory(folder)) {
        printError(folder + " is not a folder");
        return false;
    }
    if (overlap(folder, root)) {
        printError("the folder to publish and the server root must not lie inside each other");
        return false;
    }
    return true;
}

int runClient(const Args& args) {
    const OsInfo* os = findOs(args.value("--os"));
    if (!os) {
        printError("unknown --os '" + args.value("--os") + "' (one of " + knownOsList() + ")");
        return kUsage;
    }
    const std::string folder = args.value("--from");
    if (!checkSourceFolder(folder, args.value("--root"))) return kFailed;
    ServerTree tree(args.value("--root"));
    if (!openForPublishing(tree, args)) return failedOrInterrupted();

    std::string rulesText;
    const bool published = core::readTextFile(tree.path(tree::rules()), rulesText);
    const EffectiveRules rules = effectiveRules(rulesText, published, *os);
    printNote("rules for " + os->query + ": " + rules.source);

    std::vector<SourceFile> files;
    std::vector<std::string> problems;
    scanFolder(folder, files, problems);

    std::vector<Item> items;
    std::optional<SourceFile> archiveFile;
    for (const SourceFile& f : files) {
        if (f.relPath == kDataZip) {
            archiveFile = f;
            continue;
        }
        const std::string problem = looseFileProblem(f.relPath, rules.rules, os->query);
        if (!problem.empty()) {
            problems.push_back(problem);
            continue;
        }
        items.push_back({f.relPath, f.relPath, fileSource(f.path), f.size, {}});
    }
    const std::size_t looseCount = items.size();

    DataZip archive;
    std::size_t folderRecords = 0;
    if (archiveFile) {
        std::string error;
        if (!archive.open(archiveFile->path, error)) {
            problems.push_back(error);
        } else {
            for (const ZipEntryInfo& e : archive.entries(problems, &folderRecords)) {
                const std::string problem = contentEntryProblem(e.name, rules.rules, os->query);
                if (!problem.empty()) {
                    problems.push_back(problem);
                    continue;
                }
                items.push_back(
                    {e.name, "data.zip:" + e.name, archive.source(e.index), e.size, {}});
            }
        }
    }
    if (problems.empty() && items.empty()) {
        problems.push_back(folder +
                           " holds no client files; the launcher refuses an empty manifest");
    }
    if (!problems.empty()) {
        printProblems(problems);
        printError("nothing was published");
        return kFailed;
    }

    PublishStats stats;
    if (!publishManifest(tree, items, tree::clientManifest(os->query), stats)) {
        return failedOrInterrupted();
    }
    tree.close();

    if (folderRecords > 0) {
        printNote("data.zip: " + std::to_string(folderRecords) +
                  " folder records left out (the launcher rebuilds data.zip from files only)");
    }
    printNote("published the " + os->query + " client: " + std::to_string(items.size()) +
              " files (" + std::to_string(looseCount) + " loose, " +
              std::to_string(items.size() - looseCount) + " in data.zip), " +
              core::formatBinaryBytes(static_cast<double>(stats.totalBytes)) + "; " +
              std::to_string(stats.newFiles) + " new in the store (" +
              core::formatBinaryBytes(static_cast<double>(stats.newBytes)) + ")" +
              (stats.manifestChanged ? "" : "; the manifest is unchanged"));
    printNote("manifest: " + tree.path(tree::clientManifest(os->query)));
    return kOk;
}

}  // namespace publish
