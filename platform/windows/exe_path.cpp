#include "platform/exe_path.h"

#include <windows.h>

#include <vector>

#include "platform/windows/wide.h"

namespace platform {

std::string executablePath() {
    // Grown until the path fits: an install folder may be longer than the old path limit.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::vector<wchar_t> buf(size);
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), size);
        if (n == 0) return {};
        if (n < size) {
            std::wstring path(buf.data(), n);
            if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
            return detail::toUtf8(path);
        }
    }
    return {};
}

}  // namespace platform
