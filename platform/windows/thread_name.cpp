#include "platform/thread_name.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace platform {

void setCurrentThreadName(const std::string& name) {
    // Windows 10 1607 and later; looked up so that older systems still start.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto setDescription = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (setDescription) setDescription(GetCurrentThread(), detail::toWide(name).c_str());
}

}  // namespace platform
