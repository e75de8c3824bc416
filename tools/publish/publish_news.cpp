// brevane-publish news: the news document, checked the way launchers read it.
#include "base/file_util.h"
#include "tools/publish/commands.h"
#include "tools/publish/news_check.h"
#include "tools/publish/report.h"
#include "tools/publish/server_tree.h"
#include "tools/publish/tree_key.h"

namespace publish {

int runNews(const Args& args) {
    const std::string file = args.value("--from");
    std::string text;
    if (!core::readTextFile(file, text)) {
        printError("cannot read " + file);
        return kFailed;
    }
    const NewsCheck check = checkNews(text);
    for (const std::string& w : check.warnings)
        printWarning(file + ": " + w);
    if (!check.errors.empty()) {
        std::vector<std::string> problems;
        for (const std::string& e : check.errors)
            problems.push_back(file + ": " + e);
        printProblems(problems);
        printError("the news were not published");
        return kFailed;
    }
    ServerTree tree(args.value("--root"));
    if (!openForPublishing(tree, args)) return failedOrInterrupted();
    std::string error;
    // Launchers cache the body byte for byte; it goes out exactly as written.
    if (!tree.publishDocument(tree::news(), text, error)) {
        printError(error);
        return kFailed;
    }
    tree.close();
    printNote("published the news: " + tree.path(tree::news()));
    return kOk;
}

}  // namespace publish
