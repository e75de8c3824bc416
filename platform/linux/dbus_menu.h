#pragma once

#include <cstdint>
#include <string>

#include <systemd/sd-bus.h>

#include "platform/tray.h"

// The tray's context menu as a com.canonical.dbusmenu object: Play (1), Open (2), a separator (3)
// and Quit (4), labelled with the texts the launcher gives; "clicked" sets the tray flags.
namespace platform::dbusmenu {

struct Menu {
    sd_bus* bus = nullptr;
    std::string path;
    std::uint32_t revision = 1;
    TrayTexts texts;
    bool served = false;  // a host received the layout
};

// Publishes the menu at menu.path on menu.bus; the bus owns the object from then on.
int publish(Menu& menu);

// Replaces the labels; hosts that received the layout are told to fetch it again. Returns
// whether the labels changed.
bool setTexts(Menu& menu, const TrayTexts& texts);

}  // namespace platform::dbusmenu
