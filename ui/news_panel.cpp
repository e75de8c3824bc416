#include "ui/news_panel.h"

#include <algorithm>
#include <memory>
#include <string>

#include <imgui_internal.h>

#include "core/app_controller.h"
#include "core/news.h"
#include "core/relative_time.h"
#include "core/user_settings.h"
#include "ui/draw.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/palette.h"
#include "ui/redraw.h"
#include "ui/scale.h"
#include "ui/text_fit.h"
#include "ui/widgets.h"
#include "ui/wrapped_text.h"

namespace ui {
namespace {

constexpr ImU32 kFaintBorder = 0x18FFFFFF;
constexpr ImU32 kPanelFill = 0xD80E0C0C;

int gPage = 0;
int gLastBodyPage = -1;
// The body's line layout, kept while the same text is shown.
WrappedLines gBodyLines;
// The library formats at most this many bytes of a "%s" text.
constexpr int kMaxFormattedBytes = 1024 * 3;

// The header bar above the panel; a click collapses or expands the panel.
void drawHeader(ImDrawList* dl, ImVec2 min, ImVec2 max, bool collapsed,
                core::UserSettings& settings, const UiLabels& labels) {
    const float ty = min.y - scaled(30.0f);
    const ImVec2 bMin(min.x - scaled(8.0f), ty - scaled(6.0f));
    const ImVec2 bMax(max.x, ty + scaled(24.0f));
    ImGui::SetCursorScreenPos(bMin);
    const bool clicked =
        ImGui::InvisibleButton("newsToggle", ImVec2(bMax.x - bMin.x, bMax.y - bMin.y));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(scaled(8.0f), scaled(5.0f)));
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(collapsed ? labels.newsExpand.c_str() : labels.newsCollapse.c_str());
        ImGui::EndTooltip();
        ImGui::PopStyleVar();
        requestRedraw();
    }
    roundedPanel(dl, bMin, bMax, scaled(10.0f), hovered ? 0xAA000000 : 0x64000000,
                 hovered ? colour::Accent : kFaintBorder);

    const float titleWidth = measureText(FontHeading, labels.news).x;
    drawText(dl, FontHeading, ImVec2(bMin.x + (bMax.x - bMin.x - titleWidth) * 0.5f, ty),
             colour::White, labels.news);

    ImFont* chevronFont = fontAt(FontBody, scaled(14.0f));
    const std::string chevron = icon::utf8(collapsed ? icon::ChevronUp : icon::ChevronDown);
    const ImVec2 extent = measureText(chevronFont, chevron);
    drawText(
        dl, chevronFont,
        ImVec2(bMax.x - scaled(10.0f) - extent.x, bMin.y + (bMax.y - bMin.y - extent.y) * 0.5f),
        hovered ? colour::White : colour::MutedText, chevron);

    if (clicked) settings.setNewsCollapsed(!collapsed);
}

// The age pill and, with several items, the pager.
void drawPagerRow(ImDrawList* dl, ImVec2 min, ImVec2 max, float right, float pagerY,
                  const std::string& age, int count) {
    const float rowHeight = scaled(26.0f);
    if (!age.empty()) {
        const float ageWidth = measureText(FontBody, age).x;
        const ImVec2 pill(right - ageWidth - 2.0f * scaled(10.0f),
                          pagerY + (rowHeight - scaled(24.0f)) * 0.5f);
        roundedPanel(dl, pill, ImVec2(right, pill.y + scaled(24.0f)), scaled(5.0f), 0xB4000000, 0);
        drawText(dl, FontBody, ImVec2(pill.x + scaled(10.0f), pill.y + scaled(4.0f)), colour::White,
                 age);
    }
    if (count < 2) return;

    const std::string text = std::to_string(gPage + 1) + " / " + std::to_string(count);
    const ImVec2 extent = measureText(FontBody, text);
    const float cx = (min.x + max.x) * 0.5f;
    drawText(dl, FontBody, ImVec2(cx - extent.x * 0.5f, pagerY + (rowHeight - extent.y) * 0.5f),
             colour::MutedText, text);

    const ImVec2 arrow(rowHeight, rowHeight);
    const float gap = scaled(18.0f);
    ImGui::BeginDisabled(gPage <= 0);
    if (iconButton("newsPrev", ImVec2(cx - extent.x * 0.5f - gap - arrow.x, pagerY), arrow,
                   icon::ChevronLeft, FontBody, colour::MutedText, scaled(14.0f), 0)) {
        --gPage;
    }
    ImGui::EndDisabled();
    ImGui::BeginDisabled(gPage >= count - 1);
    if (iconButton("newsNext", ImVec2(cx + extent.x * 0.5f + gap, pagerY), arrow,
                   icon::ChevronRight, FontBody, colour::MutedText, scaled(14.0f), 0)) {
        ++gPage;
    }
    ImGui::EndDisabled();
}

// The part of a tag that shows between x and the panel's clip, however long the tag is.
std::string visibleTag(const std::string& type, ImVec2 at, ImVec2 max) {
    const float lineHeight = FontBody->FontSize;
    // A glyph starting a little past the edge may still reach into the panel.
    const float room = max.x - at.x + lineHeight;
    const auto lines = static_cast<std::size_t>(std::max(0.0f, (max.y - at.y) / lineHeight)) + 1;
    return visiblePart(type, room, lines,
                       [](std::string_view s) { return measureText(FontBody, s).x; });
}

// Type tag and title from the top of the panel; returns where the body starts.
float drawHeading(ImDrawList* dl, ImVec2 min, ImVec2 max, float x, float right,
                  const core::NewsItem& item) {
    float y = min.y + scaled(12.0f);
    if (!item.type.empty()) {
        const ImVec2 at(x, y + scaled(8.0f));
        drawText(dl, FontBody, at, colour::Accent, visibleTag(item.type, at, max));
        y += scaled(32.0f);
    }
    ImGui::PushFont(FontHeading);
    ImGui::PushStyleColor(ImGuiCol_Text, colour::White);
    ImGui::PushTextWrapPos(right - ImGui::GetWindowPos().x);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    // As "%s" shows it, without the formatter reading all of a huge title every frame.
    const int titleBytes =
        static_cast<int>(std::min(item.title.size(), static_cast<std::size_t>(kMaxFormattedBytes)));
    ImGui::Text("%.*s", titleBytes, item.title.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    return ImGui::GetCursorScreenPos().y + scaled(8.0f);
}

// The body in a scrolling region of its own.
void drawBody(ImVec2 pos, ImVec2 size, std::shared_ptr<const std::string> body) {
    ImGui::SetCursorScreenPos(pos);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour::White);
    ImGui::PushFont(FontBody);
    // Another item starts at its top; the same one keeps where the player scrolled to.
    if (gPage != gLastBodyPage) {
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, 0.0f));
        gLastBodyPage = gPage;
    }
    if (ImGui::BeginChild("newsBody", size, false, ImGuiWindowFlags_NoBackground)) {
        ImGui::PushTextWrapPos(0.0f);
        wrappedTextInView(gBodyLines, std::move(body));
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
    ImGui::PopFont();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

}  // namespace

void drawNewsPanel(ImDrawList* dl, ImVec2 min, ImVec2 max, core::AppController& controller,
                   const std::string& languageCode, const UiLabels& labels) {
    // Held for the frame: the worker may publish a new snapshot meanwhile.
    drawNewsPanel(dl, min, max, controller.news(), controller.settings(), languageCode, labels);
}

void drawNewsPanel(ImDrawList* dl, ImVec2 min, ImVec2 max,
                   const std::shared_ptr<const core::NewsState>& news, core::UserSettings& settings,
                   const std::string& languageCode, const UiLabels& labels) {
    const bool collapsed = settings.newsCollapsed();
    if (collapsed) min.y = max.y + scaled(6.0f);
    drawHeader(dl, min, max, collapsed, settings, labels);
    if (collapsed) return;

    const bool hovered = ImGui::IsMouseHoveringRect(min, max);
    roundedPanel(dl, min, max, scaled(10.0f), kPanelFill, hovered ? colour::Accent : kFaintBorder);

    static const core::NewsState kNothingYet;
    const core::NewsState& state = news != nullptr ? *news : kNothingYet;
    const std::vector<core::NewsItem>& items = state.itemsFor(languageCode);
    ImGui::PushClipRect(ImVec2(min.x + 1.0f, min.y + 1.0f), ImVec2(max.x - 1.0f, max.y - 1.0f),
                        true);
    if (items.empty()) {
        const std::string& text = state.status == 0   ? labels.loading
                                  : state.status == 2 ? labels.newsError
                                                      : labels.noNews;
        drawTextCentred(dl, FontBody, min, ImVec2(max.x - min.x, max.y - min.y), colour::MutedText,
                        text);
        ImGui::PopClipRect();
        return;
    }
    const int count = static_cast<int>(items.size());
    gPage = std::clamp(gPage, 0, count - 1);
    const core::NewsItem& item = items[static_cast<std::size_t>(gPage)];
    const float x = min.x + scaled(18.0f);
    const float right = max.x - scaled(18.0f);
    const float pagerY = max.y - scaled(10.0f) - scaled(26.0f);
    const float bodyTop = drawHeading(dl, min, max, x, right, item);
    ImGui::PopClipRect();

    const float bodyHeight = pagerY - scaled(10.0f) - bodyTop;
    if (!item.body.empty() && bodyHeight > scaled(20.0f)) {
        // The body shares the snapshot's life: the layout knows it again by its address alone.
        drawBody(ImVec2(x, bodyTop), ImVec2(right - x, bodyHeight),
                 std::shared_ptr<const std::string>(news, &item.body));
    }
    drawPagerRow(dl, min, max, right, pagerY, core::relativeTime(item.ts), count);
}

void resetNewsPanel() {
    gBodyLines = WrappedLines();
    gPage = 0;
    gLastBodyPage = -1;
}

int newsPage() {
    return gPage;
}

}  // namespace ui
