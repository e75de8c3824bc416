// Runs a program with environment variables set, as a Windows parent hands them down:
//   brevane_env_run NAME=VALUE... -- PROGRAM ARG...
// Wine gives a program started from Linux the per-user variables of its prefix (APPDATA among
// them), whatever the caller's environment says; its child gets what its parent had. Standard
// handles are passed on and the program's exit code is returned; 120 when it cannot start.
// The program ends with this helper: a test that stops the helper by its PID stops the program it
// ran too (not the program's own children).
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/windows/process.h"
#include "platform/windows/wide.h"

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return 120;
    int i = 1;
    for (; i < count && std::wstring(argv[i]) != L"--"; ++i) {
        const std::wstring assignment = argv[i];
        const std::size_t eq = assignment.find(L'=');
        if (eq == std::wstring::npos || eq == 0) return 120;
        SetEnvironmentVariableW(assignment.substr(0, eq).c_str(), assignment.c_str() + eq + 1);
    }
    if (i + 1 >= count) return 120;
    const std::string program = platform::detail::toUtf8(argv[i + 1]);
    std::vector<std::string> args;
    for (int k = i + 2; k < count; ++k)
        args.push_back(platform::detail::toUtf8(argv[k]));
    std::wstring line = platform::detail::commandLine(program, args);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (!job ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        return 120;
    }
    if (!CreateProcessW(argv[i + 1], line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &started)) {
        return 120;
    }
    if (!AssignProcessToJobObject(job, started.hProcess)) {
        TerminateProcess(started.hProcess, 120);
        return 120;
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 120;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hProcess);
    return static_cast<int>(code);
}
