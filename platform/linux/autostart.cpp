/*
 * Turns start at login on or off by writing or deleting one desktop entry in the user's XDG
 * autostart folder. The entry's presence is the whole state: the query checks that the file exists
 * and does not read it. Query and change take the path from the same function, so they agree while
 * the environment stays the same. An empty path means no usable base folder; then the answer is
 * "not enabled" and a change fails.
 */
#include "platform/linux/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file_util.h"
#include "base/log.h"
#include "platform/exe_path.h"

namespace platform {

namespace {

// Relative values do not count, as the XDG base directory rules say.
std::string absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

// One argument of an Exec line, in double quotes. The value is unescaped as a string first
// (so a backslash is doubled once more), quoting comes next, and '%' starts a field code.
std::string quoteExecArgument(const std::string& arg) {
    // A dollar sign leaves as two backslashes and the sign: string unescaping turns the two into
    // one, and unquoting then yields the plain sign. By the same two steps one backslash has to
    // leave as four.
    std::string out = "\"";
    for (char c : arg) {
        switch (c) {
            case '"':
            case '`':
            case '$':
                out += "\\\\";
                out += c;
                break;
            case '\\':
                out += "\\\\\\\\";
                break;
            case '%':
                out += "%%";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

void warnFailure(int err) {
    core::logWarn("setLaunchAtLogin failed (err=" + std::to_string(err) + ")");
}

}  // namespace

std::string autostartEntryPath() {
    std::string config = absoluteEnv("XDG_CONFIG_HOME");
    if (config.empty()) {
        std::string home = absoluteEnv("HOME");
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return config + "/autostart/brevane-launcher.desktop";
}

std::string autostartEntry(const std::string& exePath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Brevane Launcher\n"
           "Exec=" +
           quoteExecArgument(exePath) +
           " --autostart\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool isLaunchAtLoginEnabled() {
    std::string path = autostartEntryPath();
    return !path.empty() && core::fileExists(path);
}

bool setLaunchAtLogin(bool enable) {
    return detail::setLaunchAtLoginFor(executablePath(), enable);
}

namespace detail {

bool setLaunchAtLoginFor(const std::string& exePath, bool enable) {
    if (enable && exePath.empty()) return false;
    const std::string path = autostartEntryPath();
    if (path.empty()) return false;
    if (enable) {
        // Cleared so that a value left by an earlier call is not logged as the reason; EIO stands
        // in when the write fails without setting errno.
        errno = 0;
        if (core::writeFileAtomic(path, autostartEntry(exePath))) return true;
        warnFailure(errno != 0 ? errno : EIO);
        return false;
    }
    // An entry that is already gone counts as success.
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    warnFailure(errno);
    return false;
}

}  // namespace detail

}  // namespace platform
