// brevane-publish launcher-assets: the launcher's art into the store and the launcher manifest.
#include "core/asset_sync.h"
#include "core/client_data_rules.h"
#include "core/format_bytes.h"
#include "tools/publish/commands.h"
#include "tools/publish/folder_scan.h"
#include "tools/publish/publish_manifest.h"
#include "tools/publish/report.h"
#include "tools/publish/tree_key.h"

namespace publish {

int runLauncherAssets(const Args& args) {
    const std::string folder = args.value("--from");
    if (!checkSourceFolder(folder, args.value("--root"))) return kFailed;
    ServerTree tree(args.value("--root"));
    if (!openForPublishing(tree, args)) return failedOrInterrupted();

    std::vector<SourceFile> files;
    std::vector<std::string> problems;
    if (!scanFolder(folder, files, problems)) {
        printProblems(problems);
        printError("nothing was published");
        return kFailed;
    }
    std::vector<Item> items;
    for (const SourceFile& f : files) {
        // The launcher never fetches these names into its assets folder.
        if (core::matchesAnyPattern(core::baseName(f.relPath), core::assetExclusionPatterns())) {
            printNote("left out " + f.relPath +
                      ": launchers never fetch installers or checksum lists as assets");
            continue;
        }
        items.push_back({f.relPath, f.relPath, fileSource(f.path), f.size, {}});
    }
    PublishStats stats;
    if (!publishManifest(tree, items, tree::launcherManifest(), stats)) {
        return failedOrInterrupted();
    }
    tree.close();
    printNote("published " + std::to_string(items.size()) + " launcher assets, " +
              core::formatBinaryBytes(static_cast<double>(stats.totalBytes)) + "; " +
              std::to_string(stats.newFiles) + " new in the store" +
              (stats.manifestChanged ? "" : "; the manifest is unchanged"));
    return kOk;
}

}  // namespace publish
