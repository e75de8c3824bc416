#pragma once

#include <string>
#include <vector>

namespace publish {

struct NewsCheck {
    std::vector<std::string> errors;    // the document must not be published
    std::vector<std::string> warnings;  // launchers take it, but not as the publisher may think
};

// Checks a news document against what launchers read: a JSON object of languages, each an
// array of item objects whose five fields are strings (a title at least) and whose time reads
// as a date. Every message says where: the parser's line and column, or the language and the
// item's number (from 1).
NewsCheck checkNews(const std::string& text);

}  // namespace publish
