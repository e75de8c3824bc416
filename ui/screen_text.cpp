#include "ui/screen_text.h"

#include "core/localisation.h"
#include "core/self_update.h"
#include "ui/icons.h"

namespace ui {
namespace {

std::string withIcon(char32_t icon, const char* key) {
    return icon::utf8(icon) + "  " + core::tr(key);
}

void addLink(std::vector<LinkEntry>& links, char32_t icon, const char* key,
             const std::string& url) {
    if (!url.empty()) links.push_back({icon, core::tr(key), url});
}

}  // namespace

UiLabels buildLabels() {
    using core::tr;
    UiLabels l;
    l.play = withIcon(icon::Play, "play");
    l.retry = withIcon(icon::RotateRight, "retry");
    l.updateClient = withIcon(icon::CloudArrowDown, "updateClient");
    l.language = withIcon(icon::Language, "language");
    l.launchAtLogin = withIcon(icon::PowerOff, "launchAtLogin");
    l.autoPlay = withIcon(icon::Bolt, "autoPlay");
    l.closeOnLaunch = withIcon(icon::RightFromBracket, "closeOnLaunch");
    l.hideToTray = withIcon(icon::WindowRestore, "hideToTray");
    l.showInFolder = withIcon(icon::FolderOpen, "showInFolder");
    l.checkUpdates = withIcon(icon::Rotate, "checkUpdates");
    l.installLauncher = withIcon(icon::CircleCheck, "installLauncher");
    l.repair = withIcon(icon::Wrench, "repair");
    l.clearData = withIcon(icon::TrashCan, "clearData");
    l.loading = tr("loading");
    l.repairConfirmTitle = tr("repairConfirmTitle");
    l.repairConfirmBody = tr("repairConfirmBody");
    l.clearDataConfirmTitle = tr("clearDataConfirmTitle");
    l.clearDataConfirmBody = tr("clearDataConfirmBody");
    l.accept = tr("accept");
    l.cancel = tr("cancel");
    l.news = tr("news");
    l.newsError = tr("newsError");
    l.noNews = tr("noNews");
    l.newsCollapse = tr("newsCollapse");
    l.newsExpand = tr("newsExpand");
    l.cancelUpdate = tr("cancelUpdate");
    return l;
}

std::vector<LinkEntry> buildSiteLinks(const core::LauncherConfig& config) {
    std::vector<LinkEntry> links;
    addLink(links, icon::Globe, "website", config.websiteUrl);
    addLink(links, icon::Book, "wiki", config.wikiUrl);
    return links;
}

std::vector<LinkEntry> buildSocialLinks(const core::LauncherConfig& config) {
    std::vector<LinkEntry> links;
    addLink(links, icon::Discord, "discord", config.discordInvite);
    addLink(links, icon::Facebook, "facebook", config.facebookUrl);
    addLink(links, icon::Twitter, "twitter", config.twitterUrl);
    addLink(links, icon::Twitch, "twitch", config.twitchUrl);
    addLink(links, icon::Youtube, "youtube", config.youtubeUrl);
    return links;
}

ScreenText& screenText() {
    static ScreenText text;
    return text;
}

bool refreshScreenText(ScreenText& text, const core::LauncherConfig& config) {
    const std::string code = core::currentLanguage();
    if (code == text.languageCode) return false;
    text.languageCode = code;
    text.labels = buildLabels();
    text.siteLinks = buildSiteLinks(config);
    text.socialLinks = buildSocialLinks(config);
    text.variants.clear();
    for (const auto& entry : core::clientsForThisOs(config))
        text.variants.push_back(entry.first);
    return true;
}

const std::string& versionText() {
    static const std::string text = std::string("v") + core::kLauncherVersion;
    return text;
}

}  // namespace ui
