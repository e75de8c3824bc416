#include "ui/settings_menu.h"

#include <string>

#include "core/app_controller.h"
#include "core/localisation.h"
#include "core/user_settings.h"
#include "platform/autostart.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/palette.h"
#include "ui/scale.h"
#include "ui/widgets.h"

namespace ui {
namespace {

// What the menu shows for start with the system.
bool gLaunchAtLogin = false;

void drawLanguageMenu(core::AppController& controller, const UiLabels& labels) {
    if (!ImGui::BeginMenu(labels.language.c_str())) return;
    const std::string current = core::currentLanguage();
    for (const auto& [code, nativeName] : core::supportedLanguages()) {
        if (ImGui::MenuItem(nativeName.c_str(), nullptr, code == current)) {
            controller.setLanguage(code);
        }
    }
    ImGui::EndMenu();
}

void drawPreferences(core::UserSettings& settings, const UiLabels& labels, bool trayOk) {
    // The entry can change outside the launcher, so it is read again each time the menu opens.
    if (ImGui::IsWindowAppearing()) gLaunchAtLogin = platform::isLaunchAtLoginEnabled();
    if (ImGui::MenuItem(labels.launchAtLogin.c_str(), nullptr, &gLaunchAtLogin)) {
        if (!platform::setLaunchAtLogin(gLaunchAtLogin)) gLaunchAtLogin = !gLaunchAtLogin;
    }

    bool autoPlay = settings.autoPlay();
    if (ImGui::MenuItem(labels.autoPlay.c_str(), nullptr, &autoPlay)) {
        settings.setAutoPlay(autoPlay);
    }
    bool closeOnLaunch = settings.closeOnLaunch();
    if (ImGui::MenuItem(labels.closeOnLaunch.c_str(), nullptr, &closeOnLaunch)) {
        settings.setCloseOnLaunch(closeOnLaunch);
    }
    // Auto-play always hides to the tray; without a tray there is nowhere to hide.
    bool hideToTray = settings.effectiveHideToTray();
    if (ImGui::MenuItem(labels.hideToTray.c_str(), nullptr, &hideToTray,
                        trayOk && !settings.autoPlay())) {
        settings.setHideToTrayOnClose(hideToTray);
    }
}

void drawCommands(core::AppController& controller, const UiLabels& labels) {
    if (ImGui::MenuItem(labels.showInFolder.c_str())) controller.openClientFolder();

    ImGui::BeginDisabled(controller.updaterRunning());
    if (ImGui::MenuItem(labels.checkUpdates.c_str())) controller.update(false);
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, colour::Danger);
    if (ImGui::MenuItem(labels.repair.c_str())) confirmRequests().repair = true;
    if (ImGui::MenuItem(labels.clearData.c_str())) confirmRequests().clearData = true;
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
}

}  // namespace

ConfirmRequests& confirmRequests() {
    static ConfirmRequests requests;
    return requests;
}

void drawSettingsMenu(ImVec2 buttonPos, ImVec2 buttonSize, core::AppController& controller,
                      const UiLabels& labels, bool trayOk) {
    if (iconButton("gear", buttonPos, buttonSize, icon::Gear, FontHeading, colour::MutedText,
                   scaled(30.0f), 0)) {
        ImGui::OpenPopup("##settings");
    }

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(scaled(12.0f), scaled(12.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(scaled(8.0f), scaled(6.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(scaled(10.0f), scaled(8.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, scaled(10.0f));
    if (ImGui::BeginPopup("##settings")) {
        drawLanguageMenu(controller, labels);
        ImGui::Separator();
        drawPreferences(controller.settings(), labels, trayOk);
        ImGui::Separator();
        drawCommands(controller, labels);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(4);
}

}  // namespace ui
