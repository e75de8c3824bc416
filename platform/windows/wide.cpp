// UTF-8 <-> UTF-16 at every Windows call. Windows only: Linux takes UTF-8 paths and texts as
// they are.

#include "platform/windows/wide.h"

#include <windows.h>

#include <vector>

namespace platform::detail {

std::wstring toWide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    for (const UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        // The strict flag makes invalid UTF-8 fail, which leads to the ANSI pass; without it bad
        // bytes would be replaced and that pass not reached.
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        // The first call only measures. The length is passed explicitly, so no terminator is
        // counted.
        const int n = MultiByteToWideChar(codePage, flags, utf8.data(), size, nullptr, 0);
        if (n <= 0) continue;
        std::wstring out(static_cast<std::size_t>(n), L'\0');
        if (MultiByteToWideChar(codePage, flags, utf8.data(), size, out.data(), n) == n) return out;
    }
    return {};
}

std::string toUtf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

// C:/games/a.txt becomes \\?\C:\games\a.txt, and //server/share/x becomes \\?\UNC\server\share\x.
// If the full path cannot be found, the path with its slashes turned is returned.
std::wstring toWidePath(const std::string& utf8) {
    std::wstring path = toWide(utf8);
    // Slashes go first, as Windows no longer converts them in the prefixed form.
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    if (path.empty() || path.rfind(L"\\\\?\\", 0) == 0) return path;
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::vector<wchar_t> full(n + 1);
    const DWORD got = GetFullPathNameW(path.c_str(), n + 1, full.data(), nullptr);
    // On success the count leaves out the terminator; a larger one means the buffer was too small.
    if (got == 0 || got > n) return path;
    std::wstring absolute(full.data(), got);
    if (absolute.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + absolute.substr(2);
    return L"\\\\?\\" + absolute;
}

// Call it straight after the failure, before another system call replaces the thread's error code.
std::string lastErrorText() {
    return "err=" + std::to_string(GetLastError());
}

}  // namespace platform::detail
