/*
 * Prints the tool's messages. Standard output is flushed before each line on standard error, and
 * after each note, so that both streams appear in the order of the calls when they share a
 * terminal or a log.
 */
#include "tools/publish/report.h"

#include <cstdio>

namespace publish {

void printError(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "brevane-publish: error: %s\n", message.c_str());
}

void printWarning(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "brevane-publish: warning: %s\n", message.c_str());
}

void printNote(const std::string& message) {
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
}

void printProblems(const std::vector<std::string>& problems, std::size_t limit) {
    for (std::size_t i = 0; i < problems.size() && i < limit; ++i)
        printError(problems[i]);
    if (problems.size() > limit) {
        printError("... and " + std::to_string(problems.size() - limit) + " more");
    }
}

}  // namespace publish
