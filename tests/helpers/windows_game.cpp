// A game client for the Windows tests. Started as the launcher starts it, it writes the folder
// it runs in and its arguments, one per line, to launch-report.txt in that folder (whole or not
// at all). "--until PATH" instead keeps it running until PATH exists: a game in play.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "platform/windows/wide.h"

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return 1;
    if (count == 3 && std::wstring(argv[1]) == L"--until") {
        // Ten minutes at most: a test that failed to end it leaves nothing behind for long.
        for (int i = 0; i < 12000 && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i)
            Sleep(50);
        return 0;
    }
    wchar_t folder[32768];
    const DWORD length = GetCurrentDirectoryW(32768, folder);
    if (length == 0 || length >= 32768) return 1;
    std::string report = platform::detail::toUtf8(folder) + "\n";
    for (int i = 1; i < count; ++i)
        report += platform::detail::toUtf8(argv[i]) + "\n";
    HANDLE file = CreateFileW(L"launch-report.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr) &&
        written == report.size();
    CloseHandle(file);
    if (!ok) return 1;
    return MoveFileExW(L"launch-report.tmp", L"launch-report.txt", MOVEFILE_REPLACE_EXISTING) ? 0
                                                                                              : 1;
}
