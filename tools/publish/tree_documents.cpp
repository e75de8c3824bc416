#include "tools/publish/tree_documents.h"

#include "base/file_util.h"
#include "core/self_update.h"
#include "tools/publish/manifest_doc.h"
#include "tools/publish/server_tree.h"

namespace publish {

namespace {

void readManifest(const std::string& base, const std::string& rel, TreeDocuments& out,
                  std::vector<std::string>& problems) {
    core::Manifest manifest;
    readPublishedManifest(base + "/" + rel, manifest, problems);
    for (const auto& [path, entry] : manifest)
        out.objects.push_back({rel, path, {entry.sha256, entry.size}});
}

}  // namespace

bool readTreeDocuments(const std::string& base, TreeDocuments& out,
                       std::vector<std::string>& problems) {
    const std::size_t before = problems.size();
    for (const std::string& os : clientManifestOses(base))
        readManifest(base, tree::clientManifest(os), out, problems);
    if (core::fileExists(base + "/" + tree::launcherManifest())) {
        readManifest(base, tree::launcherManifest(), out, problems);
    }
    for (const std::string& os : installerMetaOses(base)) {
        const std::string rel = tree::installerMeta(os);
        std::string text;
        std::optional<core::InstallerMeta> meta;
        if (core::readTextFile(base + "/" + rel, text)) meta = core::parseInstallerMeta(text);
        if (!meta || meta->size == 0) {
            problems.push_back(base + "/" + rel + " is not installer metadata launchers read");
            continue;
        }
        out.installers.push_back({rel, meta->file, {meta->sha256, meta->size}});
    }
    return problems.size() == before;
}

}  // namespace publish
