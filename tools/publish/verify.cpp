// brevane-publish verify: every file a published document names is there with its digest.
#include <map>

#include "base/file_util.h"
#include "core/format_bytes.h"
#include "platform/signals.h"
#include "tools/publish/commands.h"
#include "tools/publish/news_check.h"
#include "tools/publish/os_table.h"
#include "tools/publish/report.h"
#include "tools/publish/server_tree.h"
#include "tools/publish/tree_documents.h"
#include "tools/publish/verify_signatures.h"

namespace publish {

namespace {

// What is wrong with the file at path against digest; empty when nothing is.
std::string checkFile(const std::string& path, const Digest& digest, Progress& progress) {
    if (!core::fileExists(path)) return "missing";
    const std::uint64_t size = core::fileSizeOrZero(path);
    if (size != digest.size) {
        return std::to_string(size) + " bytes instead of " + std::to_string(digest.size);
    }
    Digest actual;
    if (!hashSource(fileSource(path), path, progress, actual)) {
        return platform::interruptRequested() ? "" : "unreadable";
    }
    return actual.sha256 == digest.sha256 ? "" : "different bytes (SHA-256 " + actual.sha256 + ")";
}

// Every compressed copy holds its document's bytes: nginx sends the copy in place of the
// document to launchers that accept its encoding. Returns how many do.
std::size_t checkCompressedCopies(const std::string& root, std::vector<std::string>& problems) {
    std::size_t good = 0;
    for (const std::string& doc : documentPaths()) {
        std::string text;
        const bool hasDocument = core::readTextFile(root + "/" + doc, text);
        for (const Encoding& encoding : documentEncodings()) {
            const std::string copy = tree::compressedCopy(doc, encoding);
            const std::string accepting = std::string("launchers that accept ") + encoding.name;
            const bool hasCopy = core::fileExists(root + "/" + copy);
            if (!hasDocument) {
                if (hasCopy) {
                    problems.push_back(copy + " is left without " + doc +
                                       ": nginx still sends it to " + accepting);
                }
            } else if (!hasCopy) {
                printWarning(doc + " has no " + encoding.name + " copy: " + accepting +
                             " get it in another form until the next command that changes " +
                             "this tree writes " + copy);
            } else if (!compressedCopyHolds(root + "/" + copy, encoding, text)) {
                problems.push_back(copy + " does not hold the bytes of " + doc + ": " + accepting +
                                   " would get another document");
            } else {
                ++good;
            }
        }
    }
    return good;
}

}  // namespace

int runVerify(const Args& args) {
    ServerTree tree(args.value("--root"));
    if (!core::isDirectory(tree.root())) {
        printError(tree.root() + " is not a folder");
        return kFailed;
    }
    std::vector<std::string> problems;
    TreeDocuments docs;
    readTreeDocuments(tree.root(), docs, problems);

    // Each stored file is read once, however many documents name it.
    std::map<std::string, std::vector<const NamedFile*>> byFile;
    std::map<std::string, Digest> expected;
    for (const NamedFile& f : docs.objects) {
        const std::string rel = tree::object(f.digest.sha256);
        byFile[rel].push_back(&f);
        expected.emplace(rel, f.digest);
    }
    for (const NamedFile& f : docs.installers) {
        const std::string rel = tree::installerFile(f.path);
        byFile[rel].push_back(&f);
        expected.emplace(rel, f.digest);
    }
    std::uint64_t total = 0;
    for (const auto& [rel, digest] : expected)
        total += digest.size;
    {
        Progress progress("checking", total);
        for (const auto& [rel, digest] : expected) {
            const std::string problem = checkFile(tree.path(rel), digest, progress);
            if (platform::interruptRequested()) {
                progress.finish();
                printError("interrupted");
                return kInterrupted;
            }
            if (problem.empty()) continue;
            for (const NamedFile* f : byFile[rel]) {
                problems.push_back(f->document + " names '" + f->path + "': " + rel + " is " +
                                   problem);
            }
        }
    }

    std::string text;
    if (core::readTextFile(tree.path(tree::news()), text)) {
        for (const std::string& e : checkNews(text).errors)
            problems.push_back(std::string(tree::news()) + ": " + e);
    }
    if (core::readTextFile(tree.path(tree::rules()), text)) {
        for (const std::string& query : clientManifestOses(tree.root())) {
            bool usable = false;
            rulesForOs(text, *findOs(query), &usable);
            if (!usable) {
                printWarning(std::string(tree::rules()) + " has nothing launchers on " + query +
                             " can use; they take their built-in rules");
            }
        }
    }

    const std::size_t signatures = checkSignatures(tree.root(), args, problems);
    const std::size_t copies = checkCompressedCopies(tree.root(), problems);

    if (!problems.empty()) {
        printProblems(problems, 50);
        printError(std::to_string(problems.size()) + " problems found");
        return kFailed;
    }
    printNote(
        "verified " + std::to_string(expected.size()) + " files (" +
        core::formatBinaryBytes(static_cast<double>(total)) + ") named by " +
        std::to_string(clientManifestOses(tree.root()).size()) + " client manifests" +
        (core::fileExists(tree.path(tree::launcherManifest())) ? ", the launcher manifest" : "") +
        " and " + std::to_string(docs.installers.size()) +
        " installer metadata: all present and intact" +
        (signatures ? "; " + std::to_string(signatures) + " signatures valid" : "") +
        (copies ? "; " + std::to_string(copies) + " compressed copies hold their documents" : ""));
    return kOk;
}

}  // namespace publish
