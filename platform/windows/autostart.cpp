/*
 * Turns starting at login on or off through one string value under the current user's Run registry
 * key. The presence of that value is the whole state: the query only looks for it, and the setter
 * writes or deletes it. The public setter passes the running program's path to the detail
 * function, which takes any path.
 */
#include "platform/autostart.h"

#include <windows.h>

#include "base/log.h"
#include "platform/exe_path.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"Brevane Launcher";

}  // namespace

bool isLaunchAtLoginEnabled() {
    return RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

bool setLaunchAtLogin(bool enable) {
    return detail::setLaunchAtLoginFor(executablePath(), enable);
}

namespace detail {

bool setLaunchAtLoginFor(const std::string& exePath, bool enable) {
    if (enable && exePath.empty()) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    LSTATUS status;
    if (enable) {
        // The quotes keep a path with spaces together: C:\My Apps\a.exe is stored as "C:\My
        // Apps\a.exe" --autostart.
        const std::wstring data = L"\"" + toWide(exePath) + L"\" --autostart";
        // The size is in bytes and includes the terminating null, so 10 characters give 22.
        status =
            RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    } else {
        status = RegDeleteValueW(key, kValueName);
        // A value already absent is the wanted result, so turning off twice succeeds.
        if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (status == ERROR_SUCCESS) return true;
    core::logWarn("setLaunchAtLogin failed (err=" + std::to_string(status) + ")");
    return false;
}

}  // namespace detail

}  // namespace platform
