#include "ui/launch_block.h"

#include <algorithm>

#include "core/app_controller.h"
#include "core/format_bytes.h"
#include "core/launcher_config.h"
#include "core/localisation.h"
#include "ui/draw.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/palette.h"
#include "ui/scale.h"
#include "ui/widgets.h"

namespace ui {
namespace {

constexpr ImU32 kPanelFill = 0xAA000000;
constexpr ImU32 kCancelHover = 0xC05555E0;

void drawResultMessage(ImDrawList* dl, const MainLayout& layout, const core::UpdateProgress& p) {
    const float x0 = layout.statusX;
    const float w = layout.statusWidth;
    const float y = layout.statusBase - scaled(30.0f);
    roundedPanel(dl, ImVec2(x0 - scaled(10.0f), y - scaled(6.0f)),
                 ImVec2(x0 + w + scaled(10.0f), y + scaled(18.0f) + scaled(6.0f)), scaled(10.0f),
                 kPanelFill, 0);
    const char32_t mark = p.failed ? icon::TriangleExclamation : icon::CircleCheck;
    drawTextEllipsized(dl, FontBold, ImVec2(x0, y), w, p.failed ? colour::Danger : colour::Accent,
                       icon::utf8(mark) + "  " + p.text);
}

// The cross at the end of the status line of a running pass; returns its width and the gap
// before it. A click cancels the pass, which keeps what it verified for the next one.
float drawCancelButton(float right, float yt, const UiLabels& labels,
                       core::AppController& controller) {
    const float side = scaled(20.0f);
    const ImVec2 pos(right - side, yt + (scaled(18.0f) - side) * 0.5f);
    if (iconButton("##cancelUpdate", pos, ImVec2(side, side), icon::Xmark, FontBody,
                   colour::MutedText, scaled(12.0f), kCancelHover)) {
        controller.cancelUpdate();
    }
    if (ImGui::IsItemHovered()) {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(scaled(8.0f), scaled(5.0f)));
        ImGui::SetTooltip("%s", labels.cancelUpdate.c_str());
        ImGui::PopStyleVar();
    }
    return side + scaled(8.0f);
}

void drawProgress(ImDrawList* dl, const MainLayout& layout, const ScreenState& state,
                  const UiLabels& labels, core::AppController& controller) {
    const core::UpdateProgress& p = state.progress;
    const float x0 = layout.statusX;
    const float w = layout.statusWidth;
    const float y = layout.statusBase - scaled(60.0f);
    const float yt = y - scaled(22.0f);
    const ImVec2 barSize(w, scaled(8.0f));
    roundedPanel(dl, ImVec2(x0 - scaled(10.0f), yt - scaled(6.0f)),
                 ImVec2(x0 + w + scaled(10.0f), y + scaled(16.0f) + barSize.y + scaled(6.0f)),
                 scaled(10.0f), kPanelFill, 0);

    // Once the merge has begun nothing can stop the pass: no cross is offered then.
    const float cancelWidth =
        state.updateCancellable ? drawCancelButton(x0 + w, yt, labels, controller) : 0.0f;
    const std::string& status = p.text.empty() ? labels.loading : p.text;
    const std::string speed = core::formatBytes(p.bytesPerSecond) + "/s";
    const float ws = measureText(FontBold, speed).x;
    const float speedRight = x0 + w - cancelWidth;
    drawTextEllipsized(dl, FontBold, ImVec2(x0, yt), speedRight - x0 - ws - scaled(12.0f),
                       colour::MutedText, status);
    drawText(dl, FontBold, ImVec2(speedRight - ws, yt), colour::MutedText, speed);

    progressBar(dl, ImVec2(x0, y), barSize, p.fileFraction, colour::FileBarLeft,
                colour::FileBarRight);
    const ImVec2 overall(x0, y + scaled(16.0f));
    const bool unknown = (p.fileFraction < 0.001f && p.overallFraction < 0.001f) ||
                         (p.fileFraction > 0.999f && p.overallFraction > 0.999f);
    if (unknown) {
        flowingProgressBar(dl, overall, barSize, ImGui::GetTime(), colour::OverallBarLeft,
                           colour::OverallBarRight);
    } else {
        progressBar(dl, overall, barSize, p.overallFraction, colour::OverallBarLeft,
                    colour::OverallBarRight);
    }
}

// Where the install button would be, centred on it as far as the link panel allows: why no
// launcher update is offered.
void drawInstallerRefused(const MainLayout& layout) {
    const std::string text =
        icon::utf8(icon::TriangleExclamation) + "  " + core::tr("installerUntrusted");
    const float right = layout.linkPanelX - scaled(16.0f);
    const float width = std::min(measureText(FontBold, text).x, right - layout.statusX);
    const float centred = layout.installPos.x + (layout.installSize.x - width) * 0.5f;
    const float x = std::max(layout.statusX, std::min(centred, right - width));
    drawTextEllipsized(ImGui::GetWindowDrawList(), FontBold,
                       ImVec2(x, layout.installPos.y + layout.installSize.y * 0.3f), width,
                       colour::Danger, text);
}

}  // namespace

void drawVariantSelector(const MainLayout& layout, core::AppController& controller,
                         const std::vector<std::string>& variants) {
    if (!layout.showVariants) return;
    std::string current =
        core::resolveClientLabel(controller.config(), controller.settings().selectedClient());
    if (variantCombo("##variant", layout.variantPos, layout.variantWidth, variants, current)) {
        controller.settings().setSelectedClient(current);
    }
}

void drawStatusBlock(ImDrawList* dl, const MainLayout& layout, const ScreenState& state,
                     const UiLabels& labels, core::AppController& controller) {
    switch (chooseStatusBlock(state)) {
        case StatusBlock::Message:
            drawResultMessage(dl, layout, state.progress);
            break;
        case StatusBlock::Progress:
            drawProgress(dl, layout, state, labels, controller);
            break;
        case StatusBlock::Hidden:
            break;
    }
}

void drawMainButton(const MainLayout& layout, const ScreenState& state, const UiLabels& labels,
                    core::AppController& controller) {
    const MainButton b = chooseMainButton(state, labels);
    const double pulse = b.pulse ? ImGui::GetTime() : -1.0;
    if (!gradientButton(b.id, layout.mainPos, layout.mainSize, *b.label, FontLarge, b.left, b.right,
                        b.enabled, pulse)) {
        return;
    }
    if (b.action == MainAction::Update) controller.update(false);
    if (b.action == MainAction::RequestPlay) controller.requestPlay();
}

void drawLauncherInstallButton(const MainLayout& layout, const ScreenState& state,
                               const UiLabels& labels, core::AppController& controller) {
    if (!state.launcherReady) {
        if (state.installerRefused) drawInstallerRefused(layout);
        return;
    }
    if (gradientButton("##launcherUpdate", layout.installPos, layout.installSize,
                       labels.installLauncher, FontBold, colour::UpdateLeft, colour::UpdateRight,
                       true, ImGui::GetTime())) {
        controller.installLauncherUpdate();
    }
}

}  // namespace ui
