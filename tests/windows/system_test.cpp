#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "platform/autostart.h"
#include "platform/exe_path.h"
#include "platform/single_instance.h"
#include "platform/tray.h"
#include "platform/user_dirs.h"
#include "platform/windows/wide.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring runValue() {
    wchar_t data[4096] = {};
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Brevane Launcher", RRF_RT_REG_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS) {
        return L"<none>";
    }
    return data;
}

TEST(AutostartTest, TheRunValueStartsTheQuotedLauncherWithAutostart) {
    if (platform::isLaunchAtLoginEnabled()) GTEST_SKIP() << "a real launcher is registered here";
    const std::string exe = "C:\\Program Files\\Brevane \xc5\xbc\\brevane-launcher.exe";
    ASSERT_TRUE(platform::detail::setLaunchAtLoginFor(exe, true));
    EXPECT_TRUE(platform::isLaunchAtLoginEnabled());
    EXPECT_EQ(runValue(),
              L"\"C:\\Program Files\\Brevane \u017c\\brevane-launcher.exe\" --autostart");
    ASSERT_TRUE(platform::setLaunchAtLogin(false));
    EXPECT_FALSE(platform::isLaunchAtLoginEnabled());
    EXPECT_TRUE(platform::setLaunchAtLogin(false)) << "nothing to delete is no failure";
    EXPECT_FALSE(platform::detail::setLaunchAtLoginFor("", true));
}

TEST(SingleInstanceTest, TheSessionMutexIsTakenAndTheFirstWindowIsShown) {
    ASSERT_TRUE(platform::acquireSingleInstance());
    EXPECT_TRUE(platform::acquireSingleInstance()) << "asking again changes nothing";
    HANDLE again = CreateMutexW(nullptr, FALSE, L"Local\\BrevaneLauncher");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(again);

    // A hidden window of GLFW's class, as a first launcher hidden in the tray has.
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"GLFW30";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"GLFW30", L"Brevane Launcher", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                  100, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window) GTEST_SKIP() << "no display for windows here (scripts/test windows gives one)";
    EXPECT_FALSE(IsWindowVisible(window));
    platform::activateExistingWindow("Some other title");
    EXPECT_FALSE(IsWindowVisible(window));
    platform::activateExistingWindow("Brevane Launcher");
    EXPECT_TRUE(IsWindowVisible(window));
    DestroyWindow(window);
}

TEST(UserDirsTest, AppDataWithLettersOutsideAsciiGivesTheLaunchersFolders) {
    const wchar_t* old = _wgetenv(L"APPDATA");
    const std::wstring saved = old ? old : L"";
    ASSERT_EQ(_wputenv_s(L"APPDATA", L"C:\\users\\Za\u017c\u00f3\u0142\u0107\\AppData\\Roaming"),
              0);
    const std::string root = "C:\\users\\Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\\AppData\\Roaming";
    EXPECT_EQ(platform::appDataRoot(), root);
    EXPECT_EQ(fs::u8path(core::clientDir()), fs::u8path(root) / "Brevane Games" / "ZARQ Brevane");
    _wputenv_s(L"APPDATA", saved.c_str());
}

TEST(UserDirsTest, TheLocaleAndTheProgramsOwnPathAreKnown) {
    EXPECT_FALSE(platform::userLocaleName().empty());
    const fs::path exe = fs::u8path(platform::executablePath());
    EXPECT_TRUE(exe.is_absolute()) << exe;
    EXPECT_EQ(exe.filename(), "brevane_windows_tests.exe");
}

}  // namespace

namespace {

TEST(TrayWindowsTest, ClicksOnTheIconAndItsBalloonReachTheFlags) {
    const std::uint8_t pixels[4 * 4 * 4] = {};
    if (!platform::createTray("Brevane Launcher", {"Play", "Open", "Quit"}, pixels, 4, 4))
        GTEST_SKIP() << "no notification area here (scripts/test windows gives one)";
    EXPECT_TRUE(platform::trayAvailable());
    platform::setTrayTexts({"Graj", "Otw\xc3\xb3rz", "Zako\xc5\x84\x63z"});
    platform::showBalloon("Aktualizacja", "Nowa wersja gry jest gotowa.");
    HWND window = FindWindowW(L"BrevaneTrayWnd", nullptr);
    ASSERT_NE(window, nullptr);
    const struct {
        LPARAM event;
        std::atomic<bool>& flag;
    } cases[] = {
        {WM_LBUTTONUP, platform::trayOpenRequested},
        {NIN_KEYSELECT, platform::trayOpenRequested},
        {NIN_BALLOONUSERCLICK, platform::balloonClicked},
    };
    for (const auto& c : cases) {
        c.flag = false;
        PostMessageW(window, WM_APP + 1, 0, c.event);
        platform::serviceTray();
        EXPECT_TRUE(c.flag.exchange(false)) << c.event;
    }
    PostMessageW(window, WM_APP + 1, 0, WM_MOUSEMOVE);
    platform::serviceTray();
    EXPECT_FALSE(platform::trayOpenRequested || platform::balloonClicked);
    platform::destroyTray();
    EXPECT_FALSE(platform::trayAvailable());
    EXPECT_EQ(FindWindowW(L"BrevaneTrayWnd", nullptr), nullptr);
    platform::destroyTray();
}

}  // namespace
