#include "core/startup_language.h"

#include "base/log.h"
#include "core/client_locale.h"
#include "core/localisation.h"
#include "core/user_settings.h"
#include "platform/user_dirs.h"

namespace core {

std::string languageFromLocaleName(const std::string& localeName) {
    // POSIX names add ".codeset" and "@modifier" after the language and territory.
    const std::string lang = localeName.substr(0, localeName.find_first_of("-_.@"));
    std::string code;
    for (char c : lang) {
        code += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return code.empty() ? "en" : code;
}

std::string systemLanguage() {
    return languageFromLocaleName(platform::userLocaleName());
}

std::string chooseStartupLanguage(UserSettings& settings, std::string* pendingLocale) {
    const bool saved = settings.hasLanguage();
    std::string code;
    if (saved) {
        code = settings.language();
    } else {
        code = readClientLocale();
        if (!isSupportedLanguage(code)) code = systemLanguage();
    }
    if (!isSupportedLanguage(code)) code = "en";
    setCurrentLanguage(code);
    if (!saved) {
        settings.setLanguage(code);
        if (!writeClientLocale(code) && pendingLocale) *pendingLocale = code;
    }
    logInfo("locale=" + code);
    return code;
}

}  // namespace core
