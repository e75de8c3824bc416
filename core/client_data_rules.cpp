#include "core/client_data_rules.h"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "assets/embedded.h"
#include "base/log.h"
#include "core/document_trust.h"
#include "core/json_document.h"
#include "core/update_server.h"
#include "platform/os.h"

namespace core {

namespace {

using Json = nlohmann::json;

// At least two characters must remain once the stars at both ends are gone, so that no rule can
// match every file.
bool acceptPattern(const std::string& item) {
    const auto first = item.find_first_not_of('*');
    if (first == std::string::npos) return false;
    const auto last = item.find_last_not_of('*');
    return last - first + 1 >= 2;
}

bool acceptFileExt(const std::string& item) {
    return item.size() >= 2 && item[0] == '.';
}

void appendAccepted(const Json& object, const char* key, bool (*accept)(const std::string&),
                    std::vector<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return;
    for (const Json& item : *it) {
        if (!item.is_string()) continue;
        const std::string& text = item.get_ref<const std::string&>();
        if (!text.empty() && accept(text)) out.push_back(text);
    }
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool matchesPattern(std::string_view name, std::string_view pattern) {
    const bool leading = pattern.front() == '*';
    if (leading) pattern.remove_prefix(1);
    const bool trailing = !pattern.empty() && pattern.back() == '*';
    if (trailing) pattern.remove_suffix(1);
    if (pattern.empty()) return true;
    if (leading && trailing) return name.find(pattern) != std::string_view::npos;
    if (leading) return endsWith(name, pattern);
    if (trailing) return name.substr(0, pattern.size()) == pattern;
    return name == pattern;
}

ClientDataRules embeddedRules() {
    return parseClientDataRules(std::string(embeddedClientDataRules().text()));
}

}  // namespace

ClientDataRules parseClientDataRules(const std::string& text, bool* usable) {
    ClientDataRules rules;
    if (usable) *usable = false;
    const Json doc = parseJsonDocument(text);
    if (doc.is_discarded() || !doc.is_object()) return rules;
    if (auto client = doc.find("client"); client != doc.end() && client->is_object()) {
        appendAccepted(*client, "common", acceptPattern, rules.clientPatterns);
        appendAccepted(*client, platform::osConfigKey, acceptPattern, rules.clientPatterns);
    }
    if (auto user = doc.find("userData"); user != doc.end() && user->is_object()) {
        appendAccepted(*user, "dirs", acceptPattern, rules.userDataDirs);
        appendAccepted(*user, "fileExts", acceptFileExt, rules.userDataFileExts);
    }
    if (usable) *usable = !rules.clientPatterns.empty() || !rules.userDataDirs.empty();
    return rules;
}

ClientDataRules chooseClientDataRules(const std::optional<std::string>& body) {
    if (body) {
        bool usable = false;
        ClientDataRules rules = parseClientDataRules(*body, &usable);
        if (usable) {
            logInfo("client-data rules: fetched");
            return rules;
        }
    }
    logWarn("client-data rules: using embedded defaults");
    return embeddedRules();
}

ClientDataRules fetchClientDataRules(const std::string& updaterUrl, const CancelFn& shouldCancel) {
    return chooseClientDataRules(
        fetchServerDocument(clientDataRulesUrl(updaterUrl), kClientDataRulesTimeout, shouldCancel));
}

bool matchesAnyPattern(const std::string& name, const std::vector<std::string>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return !pattern.empty() && matchesPattern(name, pattern);
    });
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isUserDataDir(const std::string& name, const ClientDataRules& rules) {
    return std::find(rules.userDataDirs.begin(), rules.userDataDirs.end(), name) !=
           rules.userDataDirs.end();
}

bool isUserDataFile(const std::string& name, const ClientDataRules& rules) {
    return std::any_of(
        rules.userDataFileExts.begin(), rules.userDataFileExts.end(),
        [&](const std::string& ext) { return name.size() > ext.size() && endsWith(name, ext); });
}

}  // namespace core
