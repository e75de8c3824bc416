#include "core/client_locale.h"

#include <filesystem>

#include "base/file_util.h"
#include "base/paths.h"
#include "core/client_lock.h"
#include "core/staging_area.h"
#include "platform/owned_folder.h"

namespace core {

namespace {

const std::string kPrefix = "locale:";
// The game's settings are a few kilobytes; a larger file is not one the launcher touches.
constexpr std::uint64_t kMaxClientConfigBytes = 1048576;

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
    if (!readTextFile(clientConfigPath(), content, kMaxClientConfigBytes)) return {};
    return parseClientLocale(content);
}

bool writeClientLocale(const std::string& code) {
    ClientFolderLock lock;
    if (!lock.tryAcquire()) return false;
    const std::string path = clientConfigPath();
    std::string content;
    if (!readTextFile(path, content, kMaxClientConfigBytes)) {
        if (fileExists(path)) return true;
        content.clear();
    }
    ensureDir(clientDir());
    platform::OwnedFolder client(clientDir());
    writeFileAtomicIn(client, std::filesystem::path(path).filename().string(),
                      rewriteClientLocale(content, code));
    removeEmptyStaging(client);
    return true;
}

}  // namespace core
