#include "tools/publish/args.h"

#include <algorithm>

namespace publish {

namespace {

bool listed(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::string Args::value(const std::string& option) const {
    auto it = values.find(option);
    return it == values.end() ? std::string() : it->second;
}

bool parseArgs(const CommandSyntax& syntax, const std::vector<std::string>& argv, Args& out,
               std::string& error) {
    for (std::size_t i = 0; i < argv.size(); ++i) {
        std::string name = argv[i];
        std::string value;
        bool inlineValue = false;
        if (name.rfind("--", 0) != 0) {
            error = "unexpected argument '" + name + "'";
            return false;
        }
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        if (name == "--to") name = "--root";
        if (listed(syntax.flags, name)) {
            if (inlineValue) {
                error = name + " takes no value";
                return false;
            }
            out.flags.insert(name);
            continue;
        }
        if (!listed(syntax.required, name) && !listed(syntax.optional, name)) {
            error = syntax.name + " does not take " + name;
            return false;
        }
        if (!inlineValue) {
            if (i + 1 >= argv.size()) {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (value.empty()) {
            error = name + " needs a value";
            return false;
        }
        if (out.values.count(name)) {
            error = name + " is given twice";
            return false;
        }
        out.values[name] = value;
    }
    for (const std::string& name : syntax.required) {
        if (!out.has(name)) {
            error = syntax.name + " needs " + name;
            return false;
        }
    }
    return true;
}

}  // namespace publish
