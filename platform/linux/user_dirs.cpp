#include "platform/user_dirs.h"

#include <cstdlib>

namespace platform {

namespace {

std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

std::string appDataRoot() {
    if (std::string v = envOrEmpty("APPDATA"); !v.empty()) return v;
    if (std::string v = envOrEmpty("XDG_DATA_HOME"); !v.empty()) return v;
    if (std::string v = envOrEmpty("HOME"); !v.empty()) return v + "/.local/share";
    return {};
}

std::string userLocaleName() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (std::string v = envOrEmpty(name); !v.empty()) return v;
    }
    return {};
}

}  // namespace platform
