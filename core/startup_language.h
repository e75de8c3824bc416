#pragma once

#include <string>

namespace core {

class UserSettings;

// Language code candidate from a system locale name: "pl_PL.UTF-8" and "pl-PL" give "pl";
// empty gives "en".
std::string languageFromLocaleName(const std::string& localeName);
std::string systemLanguage();

// The boot rule: the saved choice, else the client's config.otml locale, else the system
// locale, else English. A first choice is saved to launcher.json and config.otml; when another
// pass holds the client folder, pendingLocale receives the code still to be written there.
std::string chooseStartupLanguage(UserSettings& settings, std::string* pendingLocale = nullptr);

}  // namespace core
