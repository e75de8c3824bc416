/*
 * Reads the roaming application data folder and the user's locale name as UTF-8, each empty when
 * Windows gives none.
 */
#include "platform/user_dirs.h"

#include <windows.h>

#include <cstdlib>

#include "platform/windows/wide.h"

namespace platform {

std::string appDataRoot() {
    const wchar_t* v = _wgetenv(L"APPDATA");
    return v ? detail::toUtf8(v) : std::string();
}

std::string userLocaleName() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 0) return {};
    return detail::toUtf8(name);
}

}  // namespace platform
