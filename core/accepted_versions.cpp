#include "core/accepted_versions.h"

#include <nlohmann/json.hpp>

#include "base/file_util.h"
#include "base/log.h"
#include "core/json_document.h"

namespace core {

namespace {

constexpr std::uint64_t kMaxFileBytes = 1 << 20;

}  // namespace

std::map<std::string, std::int64_t> AcceptedVersions::read() const {
    std::map<std::string, std::int64_t> versions;
    if (!fileExists(path_)) return versions;
    std::string text;
    nlohmann::json doc;
    if (fileSizeOrZero(path_) <= kMaxFileBytes && readTextFile(path_, text)) {
        doc = parseJsonDocument(text);
    }
    if (!doc.is_object()) {
        logWarn("signature: " + path_ + " is damaged; starting the accepted versions afresh");
        return versions;
    }
    for (const auto& [name, value] : doc.items()) {
        if (value.is_number_integer()) versions[name] = value.get<std::int64_t>();
    }
    return versions;
}

bool AcceptedVersions::accept(const std::string& document, std::int64_t version,
                              std::int64_t& highest) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read each time: another launcher process (the CLI) may have accepted a newer one.
    std::map<std::string, std::int64_t> versions = read();
    auto it = versions.find(document);
    highest = it == versions.end() ? 0 : it->second;
    if (version < highest) return false;
    if (version == highest && it != versions.end()) return true;
    versions[document] = version;
    highest = version;
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [name, v] : versions)
        doc[name] = v;
    if (!ensureParentDir(path_) || !writeFileAtomic(path_, doc.dump(2) + "\n")) {
        logWarn("signature: cannot write " + path_);
    }
    return true;
}

}  // namespace core
