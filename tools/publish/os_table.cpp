#include "tools/publish/os_table.h"

#include <nlohmann/json.hpp>

#include "assets/embedded.h"
#include "core/json_document.h"
#include "platform/os.h"

namespace publish {

using Json = nlohmann::json;

const std::vector<OsInfo>& knownOses() {
    static const std::vector<OsInfo> oses = {
        {"windows", "Windows"}, {"linux", "Linux"}, {"osx", "OSX"}};
    return oses;
}

const OsInfo* findOs(const std::string& query) {
    for (const OsInfo& os : knownOses()) {
        if (os.query == query) return &os;
    }
    return nullptr;
}

std::string knownOsList() {
    std::string list;
    for (const OsInfo& os : knownOses())
        list += (list.empty() ? "" : ", ") + os.query;
    return list;
}

core::ClientDataRules rulesForOs(const std::string& text, const OsInfo& os, bool* usable) {
    // The launcher's parser reads the list of the OS it was built for; hand it the list of os
    // under that key, everything else as it came.
    Json doc = core::parseJsonDocument(text);
    if (doc.is_discarded() || !doc.is_object()) return core::parseClientDataRules(text, usable);
    auto client = doc.find("client");
    if (client != doc.end() && client->is_object()) {
        Json lists = Json::object();
        if (auto common = client->find("common"); common != client->end()) {
            lists["common"] = *common;
        }
        if (auto own = client->find(os.rulesKey); own != client->end()) {
            lists[platform::osConfigKey] = *own;
        }
        *client = std::move(lists);
    }
    return core::parseClientDataRules(doc.dump(), usable);
}

const std::string& builtInRulesText() {
    static const std::string text(core::embeddedClientDataRules().text());
    return text;
}

EffectiveRules effectiveRules(const std::string& publishedText, bool published, const OsInfo& os) {
    if (published) {
        bool usable = false;
        core::ClientDataRules rules = rulesForOs(publishedText, os, &usable);
        if (usable) return {std::move(rules), "the published launcher/client-data.json"};
        return {rulesForOs(builtInRulesText(), os, nullptr),
                "the built-in rules (the published launcher/client-data.json has nothing a " +
                    os.query + " launcher can use)"};
    }
    return {rulesForOs(builtInRulesText(), os, nullptr), "the built-in rules"};
}

}  // namespace publish
