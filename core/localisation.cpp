#include "core/localisation.h"

#include <mutex>

#include "core/string_table.h"

namespace core {

namespace {

using Table = std::map<std::string, std::map<std::string, std::string>>;

const Table& table() {
    static const Table t = [] {
        Table built;
        for (const StringRow& row : stringRows()) {
            built["en"][row.key] = row.en;
            built["pl"][row.key] = row.pl;
            built["pt"][row.key] = row.pt;
            built["es"][row.key] = row.es;
        }
        return built;
    }();
    return t;
}

std::mutex& languageMutex() {
    static std::mutex m;
    return m;
}

std::string& languageSlot() {
    static std::string code = "en";
    return code;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& supportedLanguages() {
    static const std::vector<std::pair<std::string, std::string>> langs = {
        {"en", "English"}, {"pl", "Polski"}, {"pt", "Português"}, {"es", "Español"}};
    return langs;
}

bool isSupportedLanguage(const std::string& code) {
    for (const auto& lang : supportedLanguages()) {
        if (lang.first == code) return true;
    }
    return false;
}

std::string currentLanguage() {
    std::lock_guard<std::mutex> lock(languageMutex());
    return languageSlot();
}

void setCurrentLanguage(const std::string& code) {
    const bool known = table().count(code) > 0;
    std::lock_guard<std::mutex> lock(languageMutex());
    languageSlot() = known ? code : "en";
}

std::string tr(const std::string& key) {
    const std::string lang = currentLanguage();
    const Table& t = table();
    if (auto l = t.find(lang); l != t.end()) {
        if (auto it = l->second.find(key); it != l->second.end()) return it->second;
    }
    const auto& en = t.at("en");
    if (auto it = en.find(key); it != en.end()) return it->second;
    return key;
}

std::string fillPlaceholders(std::string text, const TrParams& params) {
    for (const auto& [name, value] : params) {
        const std::string marker = "{" + name + "}";
        std::string::size_type pos = 0;
        while ((pos = text.find(marker, pos)) != std::string::npos) {
            text.replace(pos, marker.size(), value);
            pos += value.size();
        }
    }
    return text;
}

std::string tr(const std::string& key, const TrParams& params) {
    return fillPlaceholders(tr(key), params);
}

}  // namespace core
