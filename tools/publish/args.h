#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace publish {

// What one command accepts: options that take a value and flags that stand alone.
struct CommandSyntax {
    std::string name;
    std::vector<std::string> required;  // options with a value that must be given
    std::vector<std::string> optional;  // options with a value
    std::vector<std::string> flags;
};

struct Args {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    std::string value(const std::string& option) const;
    bool has(const std::string& option) const { return values.count(option) > 0; }
    bool flag(const std::string& option) const { return flags.count(option) > 0; }
};

// Reads "--option value" pairs ("--option=value" too) and flags. "--to" is another name of
// "--root". False with error set on anything the command does not accept.
bool parseArgs(const CommandSyntax& syntax, const std::vector<std::string>& argv, Args& out,
               std::string& error);

}  // namespace publish
