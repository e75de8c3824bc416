#include "ui/main_layout.h"

#include "ui/scale.h"

namespace ui {

MainLayout computeMainLayout(ImVec2 min, ImVec2 max, int variantCount) {
    const float width = max.x - min.x;
    MainLayout l;
    l.min = min;
    l.max = max;
    l.mainSize = ImVec2(scaled(280.0f), scaled(60.0f));
    l.mainPos = ImVec2(min.x + scaled(36.0f), max.y - scaled(28.0f) - l.mainSize.y);
    l.settingsSize = ImVec2(scaled(60.0f), scaled(60.0f));
    l.settingsPos = ImVec2(l.mainPos.x + l.mainSize.x + scaled(14.0f), l.mainPos.y);
    l.installSize = ImVec2(scaled(240.0f), scaled(40.0f));
    l.installPos = ImVec2(min.x + (width - l.installSize.x) * 0.5f, min.y + scaled(44.0f));
    l.showVariants = variantCount >= 2;
    l.variantPos = ImVec2(l.mainPos.x, l.mainPos.y - scaled(46.0f));
    l.variantWidth = l.mainSize.x;
    l.statusX = l.mainPos.x;
    l.statusWidth = scaled(14.0f) + l.mainSize.x + l.settingsSize.x;
    l.statusBase = l.mainPos.y - (l.showVariants ? scaled(42.0f) : 0.0f);
    l.newsMin = ImVec2(l.settingsPos.x + l.settingsSize.x + scaled(24.0f),
                       max.y - scaled(28.0f) - scaled(300.0f));
    l.newsMax = ImVec2(max.x - scaled(28.0f), max.y - scaled(28.0f));
    l.linkPanelX = max.x - scaled(36.0f) - scaled(280.0f);
    return l;
}

}  // namespace ui
