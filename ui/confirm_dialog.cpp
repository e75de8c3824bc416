#include "ui/confirm_dialog.h"

#include <imgui.h>

#include "core/app_controller.h"
#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/scale.h"
#include "ui/settings_menu.h"

namespace ui {

void drawConfirmDialog(const char* id, bool& requested, const std::string& title,
                       const std::string& body, const std::string& acceptLabel,
                       const std::string& cancelLabel, bool busy,
                       const std::function<void()>& onAccept) {
    if (requested) {
        ImGui::OpenPopup(id);
        requested = false;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 centre(viewport->Pos.x + viewport->Size.x * 0.5f,
                        viewport->Pos.y + viewport->Size.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(scaled(18.0f), scaled(18.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, scaled(10.0f));
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::BeginPopupModal(id, nullptr, flags)) {
        ImGui::PushFont(FontHeading);
        ImGui::PushStyleColor(ImGuiCol_Text, colour::Danger);
        ImGui::TextUnformatted(title.c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ImGui::Dummy(ImVec2(0.0f, scaled(8.0f)));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + scaled(320.0f));
        ImGui::TextUnformatted(body.c_str());
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0.0f, scaled(14.0f)));

        const ImVec2 buttonSize(scaled(100.0f), 0.0f);
        if (ImGui::Button(cancelLabel.c_str(), buttonSize)) ImGui::CloseCurrentPopup();
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, colour::Danger);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour::DangerHovered);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour::DangerPressed);
        ImGui::BeginDisabled(busy);
        if (ImGui::Button(acceptLabel.c_str(), buttonSize)) {
            onAccept();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        ImGui::PopStyleColor(3);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
}

void drawConfirmDialogs(core::AppController& controller, const UiLabels& labels) {
    const bool busy = controller.updaterRunning();
    ConfirmRequests& requests = confirmRequests();
    drawConfirmDialog("##repairConfirm", requests.repair, labels.repairConfirmTitle,
                      labels.repairConfirmBody, labels.accept, labels.cancel, busy,
                      [&controller] { controller.repair(); });
    drawConfirmDialog("##clearDataConfirm", requests.clearData, labels.clearDataConfirmTitle,
                      labels.clearDataConfirmBody, labels.accept, labels.cancel, busy,
                      [&controller] { controller.clearData(); });
}

}  // namespace ui
