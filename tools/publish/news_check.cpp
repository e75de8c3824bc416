#include "tools/publish/news_check.h"

#include <nlohmann/json.hpp>

#include "core/http_client.h"
#include "core/json_document.h"
#include "core/localisation.h"
#include "core/news.h"
#include "core/relative_time.h"
#include "tools/publish/manifest_doc.h"

namespace publish {

using Json = nlohmann::json;

namespace {

const char* const kFields[] = {"type", "title", "body", "ts", "link"};

// "a string", "an array", "null", ...
std::string typeName(const Json& value) {
    const std::string name = value.type_name();
    if (name == "null") return name;
    return (name == "array" || name == "object" ? "an " : "a ") + name;
}

void checkItem(const Json& item, const std::string& where, NewsCheck& out) {
    if (!item.is_object()) {
        out.errors.push_back(where + " is " + typeName(item) + ", not an object");
        return;
    }
    for (const char* field : kFields) {
        auto it = item.find(field);
        if (it != item.end() && !it->is_string()) {
            out.errors.push_back(where + ": \"" + field + "\" is " + typeName(*it) +
                                 ", not a string");
        }
    }
    for (const auto& [key, value] : item.items()) {
        bool known = false;
        for (const char* field : kFields)
            known = known || key == field;
        if (!known) out.warnings.push_back(where + ": \"" + key + "\" is not read by launchers");
    }
    auto title = item.find("title");
    if (title == item.end() || (title->is_string() && title->get<std::string>().empty())) {
        out.errors.push_back(where + " has no \"title\"");
    }
    auto ts = item.find("ts");
    if (ts != item.end() && ts->is_string() && !ts->get<std::string>().empty() &&
        core::relativeTime(ts->get<std::string>()).empty()) {
        out.errors.push_back(where + ": \"ts\" '" + ts->get<std::string>() +
                             "' is not a time like 2025-03-01T18:30:00");
    }
}

}  // namespace

NewsCheck checkNews(const std::string& text) {
    NewsCheck out;
    if (text.size() > core::kMaxBodyBytes) {
        out.errors.push_back("the document is " + std::to_string(text.size()) +
                             " bytes; launchers read at most " +
                             std::to_string(core::kMaxBodyBytes));
        return out;
    }
    const std::string syntax = jsonSyntaxError(text);
    if (!syntax.empty()) {
        out.errors.push_back(syntax);
        return out;
    }
    const Json doc = core::parseJsonDocument(text);
    if (!doc.is_object()) {
        out.errors.push_back("the document is " + typeName(doc) + ", not an object of languages");
        return out;
    }
    for (const auto& [lang, list] : doc.items()) {
        const std::string where = "language '" + lang + "'";
        if (!list.is_array()) {
            out.errors.push_back(where + " is " + typeName(list) + ", not an array of items");
            continue;
        }
        if (!core::isSupportedLanguage(lang)) {
            out.warnings.push_back(where + " is not one launchers show (en, pl, pt, es)");
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            checkItem(list[i], where + " item " + std::to_string(i + 1), out);
        }
        if (list.size() > core::kMaxNewsPerLanguage) {
            out.warnings.push_back(where + " has " + std::to_string(list.size()) +
                                   " items; launchers show the first " +
                                   std::to_string(core::kMaxNewsPerLanguage));
        }
    }
    for (const auto& [code, name] : core::supportedLanguages()) {
        if (!doc.contains(code) || doc[code].empty()) {
            out.warnings.push_back(
                "no items in '" + code + "': " +
                (code == "pl" ? std::string("launchers in a language without items show none")
                              : "launchers in " + name + " show the Polish items"));
        }
    }
    if (out.errors.empty() && !core::parseNews(text)) {
        out.errors.push_back(
            "launchers do not read the document");  // cannot happen after the above
    }
    return out;
}

}  // namespace publish
