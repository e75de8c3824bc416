// brevane-publish installer: a launcher installer and the metadata launchers of one OS read.
#include <cctype>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/file_util.h"
#include "core/format_bytes.h"
#include "core/manifest.h"
#include "core/self_update.h"
#include "core/sha256.h"
#include "platform/signals.h"
#include "tools/publish/commands.h"
#include "tools/publish/os_table.h"
#include "tools/publish/report.h"
#include "tools/publish/server_tree.h"
#include "tools/publish/tree_key.h"
#include "tools/publish/utf8.h"

namespace publish {

namespace fs = std::filesystem;

namespace {

// Launchers compare versions by the leading digits of each dotted part.
bool everyPartStartsWithDigit(const std::string& version) {
    // Walks from part to part: "1.4.0" is read at positions 0, 2 and 4 and passes. "1..2" and
    // "1.2." fail, since start lands on a dot or past the end, and an empty version fails at once.
    std::size_t start = 0;
    for (;;) {
        // isdigit is undefined for negative values, which a plain char can hold for bytes above
        // 127, hence the cast.
        if (start >= version.size() || !std::isdigit(static_cast<unsigned char>(version[start]))) {
            return false;
        }
        const auto dot = version.find('.', start);
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

// Checks the arguments before the tree is opened, then puts the installer file in place ahead of
// the metadata that names it. In the other order, launchers could read about a file that is not
// there yet.
int runInstaller(const Args& args) {
    const OsInfo* os = findOs(args.value("--os"));
    if (!os) {
        printError("unknown --os '" + args.value("--os") + "' (one of " + knownOsList() + ")");
        return kUsage;
    }
    const std::string version = args.value("--version");
    const std::string file = args.value("--file");
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        printError(file + " is not a file");
        return kFailed;
    }
    const std::string name = fs::path(file).filename().string();
    if (!isValidUtf8(name) || !core::isSafeRelativePath(name)) {
        printError("'" + name + "' is not a file name launchers accept");
        return kFailed;
    }
    // A warning and no more: such a version is still published as given.
    if (!everyPartStartsWithDigit(version)) {
        printWarning("launchers compare versions by the leading digits of each dotted part; '" +
                     version + "' reads as if its parts without digits were 0");
    }

    ServerTree tree(args.value("--root"));
    if (!openForPublishing(tree, args)) return failedOrInterrupted();
    Digest digest;
    {
        Progress progress("hashing", fs::file_size(file, ec));
        // This first pass gives the digest and size that go into the metadata. publishFile() reads
        // the source a second time and compares it with them.
        if (!hashSource(fileSource(file), name, progress, digest)) {
            progress.finish();
            if (!platform::interruptRequested()) printError("cannot read " + file);
            return failedOrInterrupted();
        }
    }

    const nlohmann::json meta = {
        {"version", version}, {"file", name}, {"sha256", digest.sha256}, {"size", digest.size}};
    const std::string text = meta.dump(2) + "\n";
    // Reads the text back with the launchers' own parser and compares all four fields. Neither the
    // installer nor its metadata has been written yet, so a mismatch leaves the published ones as
    // they were.
    const std::optional<core::InstallerMeta> back = core::parseInstallerMeta(text);
    if (!back || back->version != version || back->file != name || back->sha256 != digest.sha256 ||
        back->size != digest.size) {
        printError("launchers would not read this installer metadata as written");
        return kFailed;
    }

    const std::string rel = tree::installerFile(name);
    std::string error;
    // A file already there with the same digest is left alone and the run goes on to the metadata.
    // That lets a run that stopped between the two steps be repeated, or one file serve several
    // OSes.
    if (core::fileExists(tree.path(rel))) {
        // Launchers that fetched the metadata naming this file must get the same bytes.
        if (core::sha256File(tree.path(rel)) != digest.sha256) {
            printError(rel + " already holds a different installer; give every version a file " +
                       "name of its own");
            return kFailed;
        }
    } else {
        Progress progress("storing", digest.size);
        if (!tree.publishFile(rel, digest, fileSource(file), name, progress, error)) {
            progress.finish();
            if (!platform::interruptRequested()) printError(error);
            return failedOrInterrupted();
        }
    }
    // The file is in place by now, whichever branch was taken, so the metadata may name it.
    if (!tree.publishDocument(tree::installerMeta(os->query), text, error)) {
        printError(error);
        return kFailed;
    }
    tree.close();
    printNote("published launcher " + version + " for " + os->query + ": " + name + ", " +
              core::formatBinaryBytes(static_cast<double>(digest.size)));
    // Publishing the version this tool was built with is allowed, but launchers of that version
    // will not offer it, so the user is told.
    if (!core::versionsDiffer(version, core::kLauncherVersion)) {
        printNote("launchers of version " + std::string(core::kLauncherVersion) +
                  " see no update in it");
    }
    return kOk;
}

}  // namespace publish
