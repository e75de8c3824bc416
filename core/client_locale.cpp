#include "core/client_locale.h"

#include "core/file_util.h"
#include "core/paths.h"

namespace core {

namespace {

const std::string kPrefix = "locale:";

bool startsWithPrefix(const std::string& line) {
    return line.compare(0, kPrefix.size(), kPrefix) == 0;
}

std::string withoutTrailingCr(const std::string& line) {
    if (!line.empty() && line.back() == '\r') return line.substr(0, line.size() - 1);
    return line;
}

}  // namespace

std::string parseClientLocale(const std::string& content) {
    std::string::size_type start = 0;
    while (start <= content.size()) {
        std::string::size_type end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        const std::string line = withoutTrailingCr(content.substr(start, end - start));
        if (startsWithPrefix(line)) {
            const std::string rest = line.substr(kPrefix.size());
            const auto first = rest.find_first_not_of(" \t");
            if (first == std::string::npos) return {};
            const auto last = rest.find_first_of(" \t", first);
            return rest.substr(first, last == std::string::npos ? std::string::npos : last - first);
        }
        start = end + 1;
    }
    return {};
}

std::string rewriteClientLocale(const std::string& content, const std::string& code) {
    std::string out;
    out.reserve(content.size() + code.size() + 10);
    bool replaced = false;
    std::string::size_type start = 0;
    while (start < content.size()) {
        std::string::size_type end = content.find('\n', start);
        const bool terminated = end != std::string::npos;
        if (!terminated) end = content.size();
        const std::string line = content.substr(start, end - start);
        if (startsWithPrefix(withoutTrailingCr(line))) {
            out += "locale: " + code;
            replaced = true;
        } else {
            out += line;
        }
        if (terminated) out += '\n';
        start = end + 1;
    }
    if (!replaced) {
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += "locale: " + code + "\n";
    }
    return out;
}

std::string readClientLocale() {
    std::string content;
    if (!readTextFile(clientConfigPath(), content)) return {};
    return parseClientLocale(content);
}

void writeClientLocale(const std::string& code) {
    const std::string path = clientConfigPath();
    std::string content;
    if (!readTextFile(path, content)) {
        if (fileExists(path)) return;
        content.clear();
    }
    writeFileAtomic(path, rewriteClientLocale(content, code));
}

}  // namespace core
