#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace core {

using TrParams = std::map<std::string, std::string>;

// (code, native name) in display order: en, pl, pt, es.
const std::vector<std::pair<std::string, std::string>>& supportedLanguages();
bool isSupportedLanguage(const std::string& code);

std::string currentLanguage();
// An unknown code selects English.
void setCurrentLanguage(const std::string& code);

// The text of key in the current language, else in English, else the key itself.
std::string tr(const std::string& key);
// The same with every "{name}" marker replaced by its parameter, parameters in name order.
std::string tr(const std::string& key, const TrParams& params);
// The placeholder substitution on its own.
std::string fillPlaceholders(std::string text, const TrParams& params);

}  // namespace core
