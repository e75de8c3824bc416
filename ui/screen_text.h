#pragma once

#include <string>
#include <vector>

#include "core/launcher_config.h"

// The main screen's display strings, cached per language: rebuilt only when the interface
// language changes. Main thread only.
namespace ui {

// Each entry is an icon, two spaces and the translation, or the translation alone.
struct UiLabels {
    std::string play, retry, updateClient, language, launchAtLogin, autoPlay, closeOnLaunch,
        hideToTray, showInFolder, checkUpdates, installLauncher, repair, clearData;
    std::string loading, repairConfirmTitle, repairConfirmBody, clearDataConfirmTitle,
        clearDataConfirmBody, accept, cancel, news, newsError, noNews, newsCollapse, newsExpand,
        cancelUpdate;
};

struct LinkEntry {
    char32_t icon = 0;
    std::string label;
    std::string url;
};

struct ScreenText {
    std::string languageCode;  // the language the rest was built for; empty before the first
    UiLabels labels;
    std::vector<LinkEntry> siteLinks;    // website, wiki
    std::vector<LinkEntry> socialLinks;  // discord, facebook, twitter, twitch, youtube
    std::vector<std::string> variants;   // this OS's client labels, in the map's order
};

// In the current language.
UiLabels buildLabels();
// Only links whose URL is set.
std::vector<LinkEntry> buildSiteLinks(const core::LauncherConfig& config);
std::vector<LinkEntry> buildSocialLinks(const core::LauncherConfig& config);

// The process-wide cache.
ScreenText& screenText();

// Rebuilds text when the current language differs from the one it was built for; true when it
// did.
bool refreshScreenText(ScreenText& text, const core::LauncherConfig& config);

// "v" and the launcher's version.
const std::string& versionText();

}  // namespace ui
