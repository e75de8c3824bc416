#include "platform/windows/process.h"

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/exe_path.h"
#include "platform/windows/wide.h"
#include "tests/windows/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// What the started program's C runtime reads back from a command line.
std::vector<std::wstring> parsed(const std::wstring& line) {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out(args, args + count);
    LocalFree(args);
    return out;
}

TEST(ProcessCommandLineTest, EveryArgumentArrivesAsItWasGiven) {
    const std::vector<std::string> cases = {
        "--launcher",          "",           "two words",
        "tab\there",           "say \"hi\"", "C:\\Program Files\\Brevane\\",
        "back\\\\slashes\\\\", "\\\"",       "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87",
    };
    for (const std::string& arg : cases) {
        const std::vector<std::wstring> got = parsed(
            platform::detail::commandLine("C:\\Games\\ZARQ Brevane\\ZARQBrevane_GL.exe", {arg}));
        ASSERT_EQ(got.size(), 2u) << arg;
        EXPECT_EQ(got[0], L"C:\\Games\\ZARQ Brevane\\ZARQBrevane_GL.exe");
        EXPECT_EQ(got[1], platform::detail::toWide(arg)) << arg;
    }
}

TEST(ProcessTest, FindsARunningProgramByItsFileNameInAnyCase) {
    const std::string self = fs::u8path(platform::executablePath()).filename().u8string();
    ASSERT_FALSE(self.empty());
    std::string upper = self;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(platform::isProcessRunning({upper}));
    EXPECT_TRUE(platform::isProcessRunning({"", "no-such-program.exe", self}));
    EXPECT_FALSE(platform::isProcessRunning({"no-such-program.exe"}));
    EXPECT_FALSE(platform::isProcessRunning({"", ""}));
}

TEST(ProcessTest, StartsAProgramDetachedInItsFolder) {
    testsupport::TempFolder dir;
    const std::string made = dir.file("Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 folder");
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::string cmd = platform::detail::toUtf8(system) + "\\cmd.exe";
    ASSERT_TRUE(platform::spawnDetached(cmd, dir.path(), {"/c", "mkdir", made}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::is_directory(fs::u8path(made)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::is_directory(fs::u8path(made)));
}

TEST(ProcessTest, AProgramThatCannotStartIsReportedAsNotStarted) {
    testsupport::TempFolder dir;
    EXPECT_FALSE(platform::spawnDetached(dir.file("missing.exe"), "", {}));
}

}  // namespace
