#pragma once

#include "tests/gui/x_display.h"

// Where things are on the launcher's window at scale 1 (1280 x 720), in window coordinates, and
// the colours they reach the screen in.
namespace testsupport::screen {

inline const Rgb kTeal{43, 212, 192};
inline const Rgb kGrey{70, 70, 70};
inline const Rgb kOrange{242, 175, 78};
inline const Rgb kRed{224, 85, 85};
inline const Rgb kWhite{255, 255, 255};
inline const Rgb kMuted{154, 154, 154};
inline const Rgb kBlueBar{50, 150, 255};

// The main button spans (36, 632)-(316, 692); its gradient is sampled just inside its left edge,
// away from the label.
constexpr int kButtonX = 40, kButtonY = 662;
constexpr int kButtonCentreX = 176;
// The result line above the main button, and the overall progress bar.
constexpr int kMessageX = 36, kMessageY = 602, kMessageW = 354, kMessageH = 18;
constexpr int kOverallBarY = 588;
// The cross that cancels a running update, at the right end of the progress block's status line.
constexpr int kCancelX = 380, kCancelY = 559;
constexpr int kMinimiseX = 1232, kCloseX = 1264, kTitleButtonY = 16;

// The settings menu, opened by a click on the gear's top-left corner: the library keeps it inside
// the window, so it rests on the bottom edge and its rows have fixed heights.
constexpr int kGearX = 335, kGearY = 640;
constexpr int kMenuItemX = 380;
enum MenuRow {
    Language = 503,
    LaunchAtLogin = 531,
    AutoPlay = 553,
    CloseOnLaunch = 575,
    HideToTray = 597,
    ShowInFolder = 625,
    CheckUpdates = 647,
    Repair = 675,
    ClearData = 697,
};
// The menu is as wide as its longest label, which depends on the language. Ticks stand at its
// right end, under the language row's arrow; the language submenu opens to the right of it with
// the rows English, Polski, Português, Español.
constexpr int kLanguageRows[] = {503, 525, 547, 569};

// The news area is (414, 392)-(1252, 692); its header bar sits above it (below it when
// collapsed, resting on the bottom edge).
constexpr int kNewsX = 414, kNewsRight = 1252, kNewsY = 392, kNewsBottom = 692;
constexpr int kNewsHeaderY = 371, kCollapsedHeaderY = 677;
// The type tag's line, the pager row and the age pill's end of it.
constexpr int kTagY = 404, kTagH = 28;
constexpr int kPagerY = 656, kPagerH = 26;
constexpr int kPagerCentreX = 833;

}  // namespace testsupport::screen
