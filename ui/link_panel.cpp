#include "ui/link_panel.h"

#include "core/game_launch.h"
#include "ui/draw.h"
#include "ui/fonts.h"
#include "ui/scale.h"
#include "ui/widgets.h"

namespace ui {
namespace {

float rowHeight() {
    return scaled(36.0f);
}
float rowGap() {
    return scaled(6.0f);
}

void drawRows(const std::vector<LinkEntry>& links, int firstId, float x, float& y) {
    for (std::size_t k = 0; k < links.size(); ++k) {
        const LinkEntry& link = links[k];
        ImGui::PushID(firstId + static_cast<int>(k));
        if (navRow("nav", ImVec2(x, y), ImVec2(scaled(256.0f), rowHeight()), link.icon, link.label,
                   FontHeading)) {
            core::openLink(link.url);
        }
        ImGui::PopID();
        y += rowHeight() + rowGap();
    }
}

}  // namespace

float linkPanelContentHeight(std::size_t siteCount, std::size_t socialCount) {
    const std::size_t rows = siteCount + socialCount;
    if (rows == 0) return 0.0f;
    const bool both = siteCount > 0 && socialCount > 0;
    const float separator = both ? 2.0f * scaled(14.0f) - rowGap() : 0.0f;
    return static_cast<float>(rows) * rowHeight() + static_cast<float>(rows - 1) * rowGap() +
           separator;
}

void drawLinkPanel(const RootFrame& root, float panelX, const std::vector<LinkEntry>& site,
                   const std::vector<LinkEntry>& social) {
    if (site.empty() && social.empty()) return;
    const float x = panelX;
    const float y0 = root.min.y + scaled(32.0f) + scaled(24.0f);
    const float height = linkPanelContentHeight(site.size(), social.size());
    roundedPanel(root.dl, ImVec2(x, y0 - scaled(8.0f)),
                 ImVec2(x + scaled(280.0f), y0 + height + scaled(8.0f)), scaled(10.0f), 0xAA000000,
                 0);

    const float rowX = x + scaled(12.0f);
    float y = y0;
    drawRows(site, 0, rowX, y);
    if (!site.empty() && !social.empty()) {
        y += scaled(14.0f) - rowGap();
        root.dl->AddLine(ImVec2(rowX, y), ImVec2(rowX + scaled(256.0f) - scaled(8.0f), y),
                         0x38FFFFFF, scaled(1.0f));
        y += scaled(14.0f);
    }
    drawRows(social, 100, rowX, y);
}

}  // namespace ui
