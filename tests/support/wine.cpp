#include "tests/support/wine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace testsupport {

bool underWine() {
#ifdef _WIN32
    // Only Wine's ntdll has it.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

}  // namespace testsupport
