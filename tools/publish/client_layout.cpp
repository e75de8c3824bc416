#include "tools/publish/client_layout.h"

#include <vector>

namespace publish {

namespace {

std::string firstComponent(const std::string& path) {
    return path.substr(0, path.find('/'));
}

std::string patternList(const std::vector<std::string>& patterns) {
    std::string list;
    for (const std::string& p : patterns)
        list += (list.empty() ? "" : ", ") + p;
    return list.empty() ? "none" : list;
}

const std::string* matchingPattern(const std::string& name,
                                   const std::vector<std::string>& patterns) {
    for (const std::string& p : patterns) {
        if (core::matchesAnyPattern(name, {p})) return &p;
    }
    return nullptr;
}

}  // namespace

std::string looseFileProblem(const std::string& relPath, const core::ClientDataRules& rules,
                             const std::string& os) {
    const std::string base = core::baseName(relPath);
    const bool topLevel = relPath.find('/') == std::string::npos;
    if (!core::matchesAnyPattern(base, rules.clientPatterns)) {
        std::string why = "'" + relPath + "' is neither a client file for " + os +
                          " (client patterns: " + patternList(rules.clientPatterns) +
                          ") nor inside data.zip";
        if ((topLevel && core::isUserDataFile(base, rules)) ||
            (!topLevel && core::isUserDataDir(firstComponent(relPath), rules))) {
            why += "; the launcher treats it as the player's data";
        }
        return why + ": pack it into data.zip, remove it, or add a pattern to the rules";
    }
    // The launcher deletes its staging folder after every update and the player's data on
    // request: a client file there would be gone again and again.
    if (firstComponent(relPath) == ".staging") {
        return "'" + relPath + "' lies in .staging, the launcher's own download folder";
    }
    if (!topLevel && core::isUserDataDir(firstComponent(relPath), rules)) {
        return "'" + relPath + "' lies in '" + firstComponent(relPath) +
               "', which the launcher treats as the player's data (Clear Data deletes it)";
    }
    if (topLevel && core::isUserDataFile(base, rules)) {
        return "'" + relPath + "' is named like the player's data, which Clear Data deletes";
    }
    return {};
}

std::string contentEntryProblem(const std::string& name, const core::ClientDataRules& rules,
                                const std::string& os) {
    if (const std::string* p = matchingPattern(core::baseName(name), rules.clientPatterns)) {
        return "data.zip entry '" + name + "' is named like a loose client file for " + os +
               " (pattern " + *p +
               "): the launcher would install it beside data.zip, not in it; move it out of "
               "data.zip or rename it";
    }
    return {};
}

}  // namespace publish
