#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The notification-area icon: a StatusNotifierItem with a dbusmenu menu on the session bus, and
// desktop notifications for balloons. Main thread only, except the flags.
namespace platform {

// One-shot requests, set while serviceTray() runs and taken by the frame loop with
// exchange(false).
extern std::atomic<bool> trayPlayRequested;  // menu Play
extern std::atomic<bool> trayOpenRequested;  // menu Open, or the icon itself activated
extern std::atomic<bool> trayQuitRequested;  // menu Quit
extern std::atomic<bool> balloonClicked;     // the last notification clicked

// Publishes the icon. rgba holds width x height pixels, 8-bit R, G, B, A; a null or empty image
// leaves the host's default icon. False when there is no session bus or no StatusNotifierWatcher
// on it; the launcher then runs without a tray.
bool createTray(const std::string& tooltip, const std::uint8_t* rgba, int width, int height);

// Whether the icon is on screen now: published, and a tray host shows it. Hosts come and go;
// serviceTray() follows them. Right after createTray the desktop has not answered yet: the icon
// counts as shown until it does, at most for two seconds, and nothing waits for the answer.
bool trayAvailable();

// Shows a desktop notification whose click sets balloonClicked; it replaces the previous one.
// Nothing without a tray.
void showBalloon(const std::string& title, const std::string& text);

// Handles what the session bus delivered since the last call; never waits. Call it every frame.
void serviceTray();

// The bus connection's descriptor, for a loop that wants to wake on tray input; -1 without tray.
int trayFd();

// Removes the icon and the notification it showed; safe without a tray.
void destroyTray();

}  // namespace platform
