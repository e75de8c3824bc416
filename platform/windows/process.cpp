/*
 * Starts detached programs and looks for running ones by name. Both spawn entry points end in one
 * helper, which gets its command line from detail::commandLine, so the quoting rules sit in one
 * place. Text comes in as UTF-8 and is widened just before the Windows calls. Failures come back
 * as false, and a failed start is logged too.
 */
#include "platform/windows/process.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cwctype>

#include "base/log.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

std::wstring quoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    // The loop has no condition because the end has to be tested after a run of backslashes, which
    // may be the last thing in the argument.
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++backslashes;
            ++i;
        }
        if (i == arg.size()) {
            // Doubled, so that the closing quote stays a quote.
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out.push_back(arg[i]);
    }
    out.push_back(L'"');
    return out;
}

bool spawn(const std::string& exe, const std::string& workDir, const std::vector<std::string>& args,
           bool searchPath) {
    // Not const: CreateProcessW may write into the command line buffer.
    std::wstring line = detail::commandLine(exe, args);
    // With a null application name Windows takes the program from the first token of the command
    // line and searches the PATH; a given name is used without a search.
    const std::wstring application = searchPath ? std::wstring() : detail::toWide(exe);
    const std::wstring folder = detail::toWide(workDir);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // Without a console and without any of the launcher's handles (its locks, the log).
    if (!CreateProcessW(searchPath ? nullptr : application.c_str(), line.data(), nullptr, nullptr,
                        FALSE, DETACHED_PROCESS, nullptr, folder.empty() ? nullptr : folder.c_str(),
                        &startup, &started)) {
        core::logWarn("spawnDetached failed: " + exe + " (err=" + std::to_string(GetLastError()) +
                      ")");
        return false;
    }
    // Closing the handles does not end the child. True means that it started, not how it fared
    // later.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

std::wstring lowerWide(std::wstring s) {
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

}  // namespace

namespace detail {

std::wstring commandLine(const std::string& exe, const std::vector<std::string>& args) {
    // A file name cannot hold a quote, so the program needs no escaping.
    std::wstring line = L"\"" + toWide(exe) + L"\"";
    for (const std::string& arg : args)
        line += L" " + quoteArgument(toWide(arg));
    return line;
}

}  // namespace detail

bool spawnDetached(const std::string& exe, const std::string& workDir,
                   const std::vector<std::string>& args) {
    return spawn(exe, workDir, args, false);
}

bool spawnDetachedFromPath(const std::string& program, const std::vector<std::string>& args) {
    return spawn(program, std::string(), args, true);
}

// Compares whole image names without regard to case, so "Game.EXE" finds game.exe but "game" does
// not. A failed snapshot also gives false.
bool isProcessRunning(const std::vector<std::string>& names) {
    std::vector<std::wstring> wanted;
    for (const std::string& name : names) {
        if (!name.empty()) wanted.push_back(lowerWide(detail::toWide(name)));
    }
    if (wanted.empty()) return false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        const std::wstring name = lowerWide(entry.szExeFile);
        for (const std::wstring& w : wanted)
            found = found || name == w;
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace platform
