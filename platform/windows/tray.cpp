/*
 * Keeps an icon in the notification area by means of a hidden window, whose procedure turns the
 * shell's messages into atomic request flags. createTray fills the one shared Tray record, the
 * menu and the balloons work from it, and destroyTray empties it. Messages arrive only while the
 * thread that made the window pumps them, so creating, servicing and destroying belong on that
 * thread.
 */
#include "platform/tray.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "platform/windows/wide.h"

namespace platform {

// These flags are only ever raised here, so several clicks before a reader clears one count as a
// single request.
std::atomic<bool> trayPlayRequested{false};
std::atomic<bool> trayOpenRequested{false};
std::atomic<bool> trayQuitRequested{false};
std::atomic<bool> balloonClicked{false};

namespace {

constexpr const wchar_t* kClassName = L"BrevaneTrayWnd";
// Numbers from WM_APP up are the program's own and cannot collide with system messages.
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kIconId = 1;

// The ids must not be 0, which TrackPopupMenu returns for a menu closed without a choice.
enum MenuItem : UINT { kPlay = 1, kOpen = 2, kQuit = 4 };

// A non-null window means the tray exists; shown means the shell accepted the icon. The first can
// hold without the second.
struct Tray {
    HWND window = nullptr;
    HICON icon = nullptr;
    bool ownIcon = false;  // made from pixels, so destroyed with the tray
    UINT taskbarCreated = 0;
    bool shown = false;
    std::wstring tooltip;
    TrayTexts texts;
};

Tray& tray() {
    static Tray t;
    return t;
}

// The shell knows the icon by window and id together, so each request starts from this record. The
// flags say which of the other fields it reads.
NOTIFYICONDATAW record(UINT flags) {
    Tray& t = tray();
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = t.window;
    data.uID = kIconId;
    data.uFlags = flags;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = t.icon;
    // The record is zeroed and the copy stops one short, so a long tooltip is cut but still
    // terminated.
    wcsncpy(data.szTip, t.tooltip.c_str(), std::size(data.szTip) - 1);
    return data;
}

// Also after Explorer started again, which forgets every icon.
void addIcon() {
    // Under version 4 the standard tooltip appears only with NIF_SHOWTIP.
    NOTIFYICONDATAW data = record(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    tray().shown = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    // The version belongs to the added icon, so it is set again after each add. trayProc depends
    // on the version 4 layout of lParam.
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
}

void showMenu(HWND window) {
    const Tray& t = tray();
    POINT at{};
    GetCursorPos(&at);
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenuW(menu, MF_STRING, kPlay, detail::toWide(t.texts.play).c_str());
    AppendMenuW(menu, MF_STRING, kOpen, detail::toWide(t.texts.open).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kQuit, detail::toWide(t.texts.quit).c_str());
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window);
    // TPM_RETURNCMD makes the call wait and return the chosen id instead of sending WM_COMMAND,
    // which trayProc does not handle.
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(
        menu, TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD, at.x, at.y, 0, window, nullptr));
    // An empty message after the menu, the customary companion of SetForegroundWindow, so that the
    // next menu does not vanish at once.
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen == kPlay) trayPlayRequested = true;
    if (chosen == kOpen) trayOpenRequested = true;
    if (chosen == kQuit) trayQuitRequested = true;
}

LRESULT CALLBACK trayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // taskbarCreated is still 0 while the window is being created; the second test keeps WM_NULL,
    // which is message 0, from matching it.
    if (message == tray().taskbarCreated && message != 0) {
        addIcon();
        return 0;
    }
    if (message != kTrayMessage) return DefWindowProcW(window, message, wParam, lParam);
    // With version 4 the event is the low word of lParam.
    switch (LOWORD(lParam)) {
        case WM_CONTEXTMENU:
            showMenu(window);
            break;
        // One click may arrive as both a button message and a select event; raising the flag twice
        // changes nothing.
        case WM_LBUTTONUP:
        case NIN_SELECT:
        case NIN_KEYSELECT:
            trayOpenRequested = true;
            break;
        case NIN_BALLOONUSERCLICK:
            balloonClicked = true;
            break;
        default:
            break;
    }
    return 0;
}

// An icon of the given RGBA pixels; null when there are none.
HICON iconFromPixels(const std::uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0) return nullptr;
    // Widened before multiplying, so the product is not computed in int. 16 x 16 pixels take 1024
    // bytes.
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        // Windows bitmaps hold blue first: RGBA 10, 20, 30, 255 is stored as 30, 20, 10, 255.
        bgra[i] = rgba[i + 2];
        bgra[i + 1] = rgba[i + 1];
        bgra[i + 2] = rgba[i];
        bgra[i + 3] = rgba[i + 3];
    }
    HBITMAP color = CreateBitmap(width, height, 1, 32, bgra.data());
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    HICON icon = nullptr;
    if (color && mask) {
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmColor = color;
        info.hbmMask = mask;
        icon = CreateIconIndirect(&info);
    }
    // CreateIconIndirect copies both bitmaps, so they are freed whether or not it succeeded.
    if (color) DeleteObject(color);
    if (mask) DeleteObject(mask);
    return icon;
}

}  // namespace

bool createTray(const std::string& tooltip, const TrayTexts& texts, const std::uint8_t* rgba,
                int width, int height) {
    Tray& t = tray();
    // A second call changes nothing and ignores its arguments; new menu texts go through
    // setTrayTexts.
    if (t.window) return t.shown;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = trayProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
    // A top-level window that is never shown, not a message-only one, since the TaskbarCreated
    // broadcast reaches top-level windows only.
    t.window = CreateWindowExW(0, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                               nullptr);
    if (!t.window) return false;
    t.taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    t.tooltip = detail::toWide(tooltip);
    t.texts = texts;
    // The program's own icon at the notification area's size; the pixels for a program without.
    t.icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXSMICON),
                                           GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    if (!t.icon) t.icon = iconFromPixels(rgba, width, height);
    // Set before the fallback below: an icon loaded without LR_SHARED or made from pixels must be
    // destroyed, while the stock icon is shared and must not be.
    t.ownIcon = t.icon != nullptr;
    if (!t.icon) t.icon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
    addIcon();
    // False here still leaves the window in place, so a later TaskbarCreated message can add the
    // icon and trayAvailable then turns true.
    return t.shown;
}

void setTrayTexts(const TrayTexts& texts) {
    tray().texts = texts;  // the menu is made anew each time it opens
}

bool trayAvailable() {
    return tray().window && tray().shown;
}

void showBalloon(const std::string& title, const std::string& text) {
    if (!tray().window) return;
    NOTIFYICONDATAW data = record(NIF_INFO);
    wcsncpy(data.szInfoTitle, detail::toWide(title).c_str(), std::size(data.szInfoTitle) - 1);
    wcsncpy(data.szInfo, detail::toWide(text).c_str(), std::size(data.szInfo) - 1);
    // Shows the tray's icon in the balloon instead of a stock symbol.
    data.dwInfoFlags = NIIF_USER;
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

// GLFW's event pump delivers the icon's messages too; this takes those that came while no
// window of GLFW was polled.
void serviceTray() {
    HWND window = tray().window;
    if (!window) return;
    MSG message;
    // The window filter leaves messages for other windows in the queue for their own pump.
    while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The icon is removed while its window still exists, because the window identifies it, and the
// class can go only after its last window. A second call finds nothing to do, and createTray may
// be called again afterwards.
void destroyTray() {
    Tray& t = tray();
    if (t.window) {
        NOTIFYICONDATAW data = record(0);
        Shell_NotifyIconW(NIM_DELETE, &data);
        DestroyWindow(t.window);
        t.window = nullptr;
        t.shown = false;
        UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
    }
    if (t.icon && t.ownIcon) DestroyIcon(t.icon);
    t.icon = nullptr;
    t.ownIcon = false;
}

}  // namespace platform
