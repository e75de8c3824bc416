#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The notification-area icon with its menu (Play, Open, Quit) and balloons whose click is
// reported. Main thread only, except the flags.
namespace platform {

// The menu's labels in the player's language; open also names a balloon's click.
struct TrayTexts {
    std::string play;
    std::string open;
    std::string quit;
};

// One-shot requests, set while serviceTray() runs and taken by the frame loop with
// exchange(false).
extern std::atomic<bool> trayPlayRequested;  // menu Play
extern std::atomic<bool> trayOpenRequested;  // menu Open, or the icon itself activated
extern std::atomic<bool> trayQuitRequested;  // menu Quit
extern std::atomic<bool> balloonClicked;     // the last notification clicked

// Publishes the icon: the program's own icon resource where the system keeps icons in programs,
// else rgba, width x height pixels of 8-bit R, G, B, A; a null or empty image leaves the
// desktop's default icon. False when the desktop offers no notification area; the
// launcher then runs without a tray.
bool createTray(const std::string& tooltip, const TrayTexts& texts, const std::uint8_t* rgba,
                int width, int height);

// Replaces the menu's labels (the language changed); nothing when they are the same.
void setTrayTexts(const TrayTexts& texts);

// Whether the icon is on screen now: published, and a tray host shows it. Hosts come and go;
// serviceTray() follows them. Right after createTray the desktop has not answered yet: the icon
// counts as shown until it does, at most for two seconds, and nothing waits for the answer.
bool trayAvailable();

// Shows a desktop notification whose click sets balloonClicked; it replaces the previous one.
// Nothing without a tray.
void showBalloon(const std::string& title, const std::string& text);

// Handles what the desktop delivered since the last call; never waits. Call it every frame.
void serviceTray();

// Removes the icon and the notification it showed; safe without a tray.
void destroyTray();

}  // namespace platform
