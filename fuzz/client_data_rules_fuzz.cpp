// parseClientDataRules and matchesAnyPattern on arbitrary bytes. The input is a rules document,
// a NUL byte, then lines of the form "name<TAB>pattern" for the matcher.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/client_data_rules.h"

namespace {

// The matcher written out longhand, to compare against.
bool reference(const std::string& name, const std::string& pattern) {
    if (pattern.empty()) return false;
    const bool leading = pattern[0] == '*';
    const std::size_t begin = leading ? 1 : 0;
    const bool trailing = pattern.size() > begin && pattern.back() == '*';
    const std::size_t end = trailing ? pattern.size() - 1 : pattern.size();
    const std::string core = pattern.substr(begin, end - begin);
    const bool starts = name.size() >= core.size() && name.compare(0, core.size(), core) == 0;
    const bool ends = name.size() >= core.size() &&
                      name.compare(name.size() - core.size(), core.size(), core) == 0;
    if (leading && trailing) return name.find(core) != std::string::npos;
    if (leading) return ends;
    if (trailing) return starts;
    return name == core;
}

std::string stripStars(const std::string& item) {
    const auto first = item.find_first_not_of('*');
    if (first == std::string::npos) return {};
    return item.substr(first, item.find_last_not_of('*') - first + 1);
}

void checkAccepted(const std::vector<std::string>& patterns) {
    for (const std::string& p : patterns) {
        if (stripStars(p).size() < 2) std::abort();
        // No accepted rule matches every name.
        if (core::matchesAnyPattern("", {p})) std::abort();
        if (core::matchesAnyPattern("\x01", {p})) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("APPDATA", "/dev/null/brevane-fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string doc = input.substr(0, split);

    bool usable = false;
    const core::ClientDataRules rules = core::parseClientDataRules(doc, &usable);
    if (usable != (!rules.clientPatterns.empty() || !rules.userDataDirs.empty())) std::abort();
    checkAccepted(rules.clientPatterns);
    checkAccepted(rules.userDataDirs);
    for (const std::string& ext : rules.userDataFileExts) {
        if (ext.size() < 2 || ext[0] != '.') std::abort();
        // A name must be longer than its ending to be user data.
        core::ClientDataRules one;
        one.userDataFileExts = {ext};
        if (core::isUserDataFile(ext, one) || !core::isUserDataFile("x" + ext, one)) std::abort();
    }

    if (split == std::string::npos) return 0;
    std::size_t pos = split + 1;
    while (pos <= input.size()) {
        std::size_t end = input.find('\n', pos);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t tab = line.find('\t');
        const std::string name = line.substr(0, tab);
        const std::string pattern = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        if (core::matchesAnyPattern(name, {pattern}) != reference(name, pattern)) std::abort();
        if (core::matchesAnyPattern(name, rules.clientPatterns) != [&] {
                for (const std::string& p : rules.clientPatterns) {
                    if (reference(name, p)) return true;
                }
                return false;
            }()) {
            std::abort();
        }
    }
    return 0;
}
