// Windows form of platform/entry_name.h; the Linux form is platform/linux/entry_name.cpp.
#include "platform/entry_name.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace platform {

// The ordinal comparison folds case by the system's upper-case table, as NTFS does, not by the
// user's locale.
bool sameEntryName(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const std::wstring wa = detail::toWide(a);
    const std::wstring wb = detail::toWide(b);
    return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace platform
