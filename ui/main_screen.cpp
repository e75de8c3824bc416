#include "ui/main_screen.h"

#include "core/app_controller.h"
#include "core/launcher_config.h"
#include "core/localisation.h"
#include "ui/background.h"
#include "ui/confirm_dialog.h"
#include "ui/draw.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/launch_block.h"
#include "ui/link_panel.h"
#include "ui/main_layout.h"
#include "ui/news_panel.h"
#include "ui/palette.h"
#include "ui/root_frame.h"
#include "ui/scale.h"
#include "ui/screen_state.h"
#include "ui/screen_text.h"
#include "ui/settings_menu.h"

namespace ui {
namespace {

void drawBackground(const RootFrame& root, const BackgroundAnimation& background) {
    const bool usable = !background.textures.empty() && background.textures.front() != 0 &&
                        background.current < background.textures.size() &&
                        background.textures[background.current] != 0;
    if (usable) {
        root.dl->AddImage(textureRef(background.textures[background.current]), root.min, root.max,
                          ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f), colour::White);
    } else {
        verticalGradient(root.dl, root.min, root.max, 0xFF161212, 0xFF090707);
    }
}

void drawShades(const RootFrame& root) {
    horizontalGradient(root.dl, root.min, ImVec2(root.min.x + scaled(360.0f), root.max.y),
                       0xB4000000, 0x00000000);
    verticalGradient(root.dl, ImVec2(root.min.x, root.min.y + 0.45f * root.size.y), root.max,
                     0x00000000, 0xD2000000);
}

void drawVersionText(const RootFrame& root) {
    const std::string& text = versionText();
    const ImVec2 extent = measureText(FontBody, text);
    const float band = scaled(28.0f);
    drawText(root.dl, FontBody,
             ImVec2(root.max.x - band - extent.x, root.max.y - band + (band - extent.y) * 0.5f),
             colour::MutedText, text);
}

}  // namespace

void drawMainScreen(GLFWwindow* window, const BackgroundAnimation& background,
                    core::AppController& controller, bool trayOk) {
    const RootFrame root = beginRootWindow();
    const ScreenState state = readScreenState(controller);
    const int variantCount = static_cast<int>(core::clientsForThisOs(controller.config()).size());
    const MainLayout layout = computeMainLayout(root.min, root.max, variantCount);

    ScreenText& text = screenText();
    if (refreshScreenText(text, controller.config())) resetNewsPanel();

    drawBackground(root, background);
    drawShades(root);
    drawLinkPanel(root, layout.linkPanelX, text.siteLinks, text.socialLinks);
    drawNewsPanel(root.dl, layout.newsMin, layout.newsMax, controller, text.languageCode,
                  text.labels);
    drawVersionText(root);
    drawVariantSelector(layout, controller, text.variants);
    drawStatusBlock(root.dl, layout, state, text.labels, controller);
    drawMainButton(layout, state, text.labels, controller);
    drawSettingsMenu(layout.settingsPos, layout.settingsSize, controller, text.labels, trayOk);
    drawLauncherInstallButton(layout, state, text.labels, controller);
    drawConfirmDialogs(controller, text.labels);
    drawTitleBar(root, window);
    ImGui::End();
}

void drawConfigErrorScreen(GLFWwindow* window, const std::string& errorText) {
    const RootFrame root = beginRootWindow();
    verticalGradient(root.dl, root.min, root.max, 0xFF10101A, 0xFF090707);

    const std::string heading = icon::utf8(icon::TriangleExclamation) + "  " +
                                core::tr("configError") + ": " + core::kConfigFileName;
    drawText(root.dl, FontHeading, ImVec2(root.min.x + scaled(36.0f), root.min.y + scaled(40.0f)),
             colour::Danger, heading);

    ImGui::PushFont(FontBody);
    ImGui::PushStyleColor(ImGuiCol_Text, colour::White);
    const ImVec2 windowPos = ImGui::GetWindowPos();
    ImGui::PushTextWrapPos(root.max.x - scaled(36.0f) - windowPos.x);
    ImGui::SetCursorScreenPos(ImVec2(root.min.x + scaled(36.0f), root.min.y + scaled(84.0f)));
    ImGui::Text("%s", errorText.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();

    drawTitleBar(root, window);
    ImGui::End();
}

}  // namespace ui
