#pragma once

#include <cstdint>
#include <string>

#include <systemd/sd-bus.h>

// The tray's context menu as a com.canonical.dbusmenu object: Play (1), Open (2), a separator (3)
// and Quit (4). Labels are translated when a host asks for them; "clicked" sets the tray flags.
namespace platform::dbusmenu {

struct Menu {
    sd_bus* bus = nullptr;
    std::string path;
    std::uint32_t revision = 1;
    std::string servedLanguage;  // language of the labels a host last received; empty before
};

// Publishes the menu at menu.path on menu.bus; the bus owns the object from then on.
int publish(Menu& menu);

// Tells hosts to fetch the layout again when the language changed since they last got it.
// Returns whether it did.
bool refreshLanguage(Menu& menu);

}  // namespace platform::dbusmenu
