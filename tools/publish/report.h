#pragma once

#include <string>
#include <vector>

// What the tool tells its user: errors and warnings on standard error, the rest on standard
// output.
namespace publish {

void printError(const std::string& message);
void printWarning(const std::string& message);
void printNote(const std::string& message);

// One error line per problem, at most limit of them, then how many were left out.
void printProblems(const std::vector<std::string>& problems, std::size_t limit = 20);

}  // namespace publish
