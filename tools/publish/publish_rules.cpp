// brevane-publish rules: the client-data rules launchers fetch.
#include <nlohmann/json.hpp>

#include "base/file_util.h"
#include "core/json_document.h"
#include "tools/publish/commands.h"
#include "tools/publish/manifest_doc.h"
#include "tools/publish/os_table.h"
#include "tools/publish/report.h"
#include "tools/publish/server_tree.h"
#include "tools/publish/tree_key.h"

namespace publish {

using Json = nlohmann::json;

namespace {

// Items of the document's lists that launchers drop, each with where it sits.
std::vector<std::string> droppedItems(const Json& doc) {
    // One message for each list that is not an array and each item the launchers' parser throws
    // away; empty when everything is kept.
    std::vector<std::string> out;
    auto check = [&](const Json& list, const std::string& where, bool ext) {
        if (!list.is_array()) {
            out.push_back(where + " is not an array");
            return;
        }
        for (const Json& item : list) {
            // Let the launcher's own parser decide whether it keeps the item.
            Json probe = ext ? Json{{"userData", {{"fileExts", Json::array({item})}}}}
                             : Json{{"userData", {{"dirs", Json::array({item})}}}};
            // The item is parsed alone in a document of its own, so an empty result can only mean
            // that this item was dropped. An ending ".log" is tried as
            // {"userData":{"fileExts":[".log"]}}.
            const core::ClientDataRules kept = core::parseClientDataRules(probe.dump());
            if ((ext ? kept.userDataFileExts : kept.userDataDirs).empty()) {
                out.push_back(where + " item " + item.dump() + " is ignored by launchers" +
                              (ext ? " (an ending such as \".log\")"
                                   : " (at least two characters besides the stars)"));
            }
        }
    };
    // Every list under client is checked, whatever its key. Its patterns are tried as
    // userData.dirs entries, since the probe knows just the two userData forms.
    if (auto client = doc.find("client"); client != doc.end() && client->is_object()) {
        for (const auto& [key, list] : client->items())
            check(list, "client." + key, false);
    }
    if (auto user = doc.find("userData"); user != doc.end() && user->is_object()) {
        if (user->contains("dirs")) check((*user)["dirs"], "userData.dirs", false);
        if (user->contains("fileExts")) check((*user)["fileExts"], "userData.fileExts", true);
    }
    return out;
}

// Manifest paths of the published clients that the new rules would place differently.
std::vector<std::string> movedPaths(const ServerTree& tree, const std::string& oldText,
                                    bool oldPublished, const std::string& newText) {
    // Compares, for each OS with a published client manifest, the client patterns of the old and
    // the new rules. Paths that stay on the same side are not reported.
    std::vector<std::string> moved;
    for (const std::string& query : clientManifestOses(tree.root())) {
        // Dereferenced without a check because clientManifestOses() takes its names from
        // knownOses().
        const OsInfo& os = *findOs(query);
        core::Manifest manifest;
        std::vector<std::string> ignored;
        readPublishedManifest(tree.path(tree::clientManifest(query)), manifest, ignored);
        const auto before = effectiveRules(oldText, oldPublished, os).rules.clientPatterns;
        const auto after = effectiveRules(newText, true, os).rules.clientPatterns;
        for (const auto& [path, entry] : manifest) {
            // Patterns are matched against the last part of the path, so the folder a file lies in
            // plays no role.
            const std::string base = core::baseName(path);
            const bool wasLoose = core::matchesAnyPattern(base, before);
            // A file matching a client pattern lies loose in the client folder, any other in
            // data.zip. It moves when the two answers differ: matched before and not now means
            // into data.zip, the reverse means out of it.
            if (wasLoose != core::matchesAnyPattern(base, after)) {
                moved.push_back(query + ": '" + path + "' would move " +
                                (wasLoose ? "from the client folder into data.zip"
                                          : "out of data.zip into the client folder"));
            }
        }
    }
    return moved;
}

}  // namespace

// Checks the rules by themselves first, then against the clients already published in the tree.
// Without --from the built-in rules are published, and those skip the file checks.
int runRules(const Args& args) {
    std::string text = builtInRulesText();
    const std::string from = args.value("--from");
    if (!from.empty()) {
        if (!core::readTextFile(from, text)) {
            printError("cannot read " + from);
            return kFailed;
        }
        // Bad syntax ends the run here with its own message, so the parse below works on
        // well-formed JSON and just the top-level type is left to check.
        const std::string syntax = jsonSyntaxError(text);
        if (!syntax.empty()) {
            printError(from + ": " + syntax);
            return kFailed;
        }
        const Json doc = core::parseJsonDocument(text);
        if (!doc.is_object()) {
            printError(from + ": the rules must be a JSON object");
            return kFailed;
        }
        // Dropped items do not stop the run, as launchers still use the rest of the rules.
        for (const std::string& w : droppedItems(doc))
            printWarning(from + ": " + w);
    }
    // One OS that can use the rules is enough to publish them. Each OS that cannot gets a warning,
    // and a count of zero ends the run before the tree is opened.
    std::size_t usableFor = 0;
    for (const OsInfo& os : knownOses()) {
        bool usable = false;
        rulesForOs(text, os, &usable);
        if (usable) {
            ++usableFor;
        } else {
            printWarning("launchers on " + os.query +
                         " find no client patterns or user-data folders for them in these rules "
                         "and use their built-in rules");
        }
    }
    if (usableFor == 0) {
        printError("launchers on every OS would ignore these rules; nothing was published");
        return kFailed;
    }

    ServerTree tree(args.value("--root"));
    if (!openForPublishing(tree, args)) return failedOrInterrupted();
    std::string current;
    const bool published = core::readTextFile(tree.path(tree::rules()), current);
    const bool force = args.flag("--force");
    // Guards edited rules: a plain run without --from would otherwise replace them with the
    // built-in ones. The first publication needs no --force.
    if (published && from.empty() && !force) {
        printError(
            "the rules are already published; publish your edited copy with --from, or "
            "add --force to put the built-in rules back");
        return kFailed;
    }
    // current is empty or unused when no rules are published yet; the published flag tells
    // effectiveRules() which case it is.
    const std::vector<std::string> moved = movedPaths(tree, current, published, text);
    if (!moved.empty()) {
        // Without --force the first 10 moved paths are listed and nothing is written. With 14
        // moved paths that gives ten lines and "... and 4 more". With --force a single warning
        // gives the count.
        if (!force) {
            printProblems(moved, 10);
            printError(
                "these rules would change where launchers put published client files; "
                "publish the clients again after the rules, and add --force to go ahead");
            return kFailed;
        }
        printWarning(std::to_string(moved.size()) +
                     " published client files change places; publish those clients again");
    }
    std::string error;
    if (!tree.publishDocument(tree::rules(), text, error)) {
        printError(error);
        return kFailed;
    }
    tree.close();
    printNote("published the client-data rules: " + tree.path(tree::rules()));
    return kOk;
}

}  // namespace publish
