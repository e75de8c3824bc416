// The news panel: what it shows for each snapshot, its pager and body scroll, its header.
#include <algorithm>
#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include <tuple>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "core/app_controller.h"
#include "core/news.h"
#include "core/user_settings.h"
#include "tests/support/app_env.h"
#include "tests/support/fake_update_server.h"
#include "tests/unit/ui_fixture.h"
#include "ui/draw.h"
#include "ui/fonts.h"
#include "ui/news_panel.h"
#include "ui/palette.h"
#include "ui/redraw.h"

namespace {

using testsupport::UiContext;

// The news rectangle of a 1280 x 720 window at scale 1.
const ImVec2 kMin(414, 392);
// Both corners equal the news area that the main layout test expects at scale 1, so the panel is
// 838 wide and 300 high.
const ImVec2 kMax(1252, 692);
// The pager's row starts 36 above the bottom edge, at 656, and is 26 high, which leaves 10 below
// it.
constexpr float kPagerY = 692 - 36;
// The tests recognise parts of the panel by vertex colour, so this and the pill's fill must equal
// the drawn values exactly. ImGui's default packing puts alpha in the top byte.
constexpr ImU32 kPanelFill = 0xD80E0C0C;
constexpr ImU32 kPillFill = 0xB4000000;

// The texts differ from one another, so that a test can tell which one was drawn.
ui::UiLabels labels() {
    ui::UiLabels l;
    l.news = "News";
    l.newsCollapse = "Collapse";
    l.newsExpand = "Expand";
    l.loading = "Loading...";
    l.newsError = "The news could not be loaded";
    l.noNews = "No news";
    return l;
}

core::NewsItem item(std::string title, std::string type = "", std::string body = "",
                    std::string ts = "") {
    // The title comes first in the parameters because most tests need nothing else, but the struct
    // starts with the type. The last field, the link, stays empty.
    return {std::move(type), std::move(title), std::move(body), std::move(ts), ""};
}

// Gives numbered words with a space after each, as in "word0 word1 ", so the text can wrap at any
// word.
std::string longText(int words) {
    std::string text;
    for (int i = 0; i < words; ++i)
        text += "word" + std::to_string(i) + " ";
    return text;
}

// Vertices of colour col whose y lies in [top, bottom).
std::vector<ImDrawVert> verticesOf(ImDrawList* dl, ImU32 col, float top = -FLT_MAX,
                                   float bottom = FLT_MAX) {
    // The matches are copied, so the result stays usable after the next frame has refilled the
    // draw list. A child window such as the news body has a draw list of its own and is not
    // covered by its parent's.
    std::vector<ImDrawVert> out;
    for (const ImDrawVert& v : dl->VtxBuffer) {
        // The exact colour match also skips the transparent edge vertices that ImGui adds for
        // anti-aliasing.
        if (v.col == col && v.pos.y >= top && v.pos.y < bottom) out.push_back(v);
    }
    return out;
}

// Compares positions in drawing order and nothing else. Exact equality works because both sides
// lay out the same text at the same place with the same font.
bool samePositions(const std::vector<ImDrawVert>& a, const std::vector<ImDrawVert>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].pos.x != b[i].pos.x || a[i].pos.y != b[i].pos.y) return false;
    }
    return true;
}

float topOf(const std::vector<ImDrawVert>& v) {
    // Without vertices the result stays FLT_MAX, so callers check for an empty list where that
    // matters.
    float top = FLT_MAX;
    for (const ImDrawVert& x : v)
        top = std::min(top, x.pos.y);
    return top;
}

// The body region drawn in the last frame, if any.
ImGuiWindow* bodyRegion() {
    // ImGui names a child window after its parent, a slash, its own name and an id, hence the
    // search for a part of the name. A window stays in this list after it is no longer drawn, so
    // Active is needed to tell whether the last frame had it.
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::string(w->Name).find("/newsBody_") != std::string::npos && w->Active) return w;
    }
    return nullptr;
}

ImGuiWindow* activeTooltip() {
    for (ImGuiWindow* w : GImGui->Windows) {
        if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) return w;
    }
    return nullptr;
}

// Draws the panel in a GUI context without a window, from a snapshot that the test makes up. The
// tests then read back vertices, ImGui windows, the page and the settings.
class NewsPanelTest : public testsupport::AppEnvTest {
  protected:
    NewsPanelTest() {
        settings_.load();
        // The page is kept outside this fixture, so the one left by an earlier test has to be
        // cleared.
        ui::resetNewsPanel();
        ui_.mouse(ImVec2(0, 0), false);
    }

    // The panel knows a snapshot by its identity, as it knows the controller's: a test state is
    // shared once and the same copy drawn again while it holds the same news.
    void panel(const core::NewsState* news, const std::string& language = "en") {
        // A null pointer stands for having no snapshot at all, which is not the same as a snapshot
        // whose status is 0.
        if (news == nullptr) {
            shown_.reset();
        } else if (!shown_ || !sameNews(*news, *shown_)) {
            shown_ = std::make_shared<const core::NewsState>(*news);
        }
        ui::drawNewsPanel(ImGui::GetWindowDrawList(), kMin, kMax, shown_, settings_, language,
                          labels_);
    }
    ImDrawList* draw(const core::NewsState* news, const std::string& language = "en") {
        // The panel draws into the current window, so it has to run inside the frame's callback.
        return ui_.frame([&] { panel(news, language); });
    }

    void click(ImVec2 pos, const core::NewsState* news) {
        ui_.click(pos, [&] { panel(news); });
    }

    // The same text drawn by itself, for comparison.
    std::vector<ImDrawVert> reference(ImFont* font, ImVec2 pos, ImU32 col, const std::string& s) {
        // This runs a whole frame without the panel. Afterwards a draw list from an earlier draw()
        // no longer holds the panel, and the body region is no longer active; vertices already
        // copied remain valid.
        return verticesOf(
            ui_.frame([&] { ui::drawText(ImGui::GetWindowDrawList(), font, pos, col, s); }), col);
    }

    // The tests use status 0 for not loaded yet, 1 for fetched and 2 for a failed fetch.
    static core::NewsState state(int status, core::NewsByLanguage items = {}) {
        core::NewsState s;
        s.status = status;
        s.items = std::move(items);
        return s;
    }

    static bool sameNews(const core::NewsState& a, const core::NewsState& b) {
        const auto fields = [](const core::NewsItem& i) {
            // Ties references to the fields, so comparing two items copies no strings. A field
            // left out here would let panel() go on drawing an outdated snapshot.
            return std::tie(i.type, i.title, i.body, i.ts, i.link);
        };
        if (a.status != b.status || a.items.size() != b.items.size()) return false;
        // Both maps have the same number of languages by now, so y needs no end check of its own.
        for (auto x = a.items.begin(), y = b.items.begin(); x != a.items.end(); ++x, ++y) {
            if (x->first != y->first || x->second.size() != y->second.size()) return false;
            for (std::size_t k = 0; k < x->second.size(); ++k)
                if (fields(x->second[k]) != fields(y->second[k])) return false;
        }
        return true;
    }

    // Declared first, so the GUI context exists before the other members and is destroyed after
    // them.
    UiContext ui_;
    core::UserSettings settings_;
    ui::UiLabels labels_ = labels();
    std::shared_ptr<const core::NewsState> shown_;
};

TEST_F(NewsPanelTest, WithoutItemsTheSnapshotStatusPicksTheText) {
    const core::NewsByLanguage englishOnly = {{"en", {item("Hello")}}};
    struct Case {
        const char* name;
        const core::NewsState* news;
        std::string language;
        const std::string* text;  // null: an item is shown instead
    };
    // The cases below keep pointers to these states, so they must live until the loop ends.
    const core::NewsState loading = state(0), ok = state(1), failed = state(2),
                          other = state(1, englishOnly), failedKnown = state(2, englishOnly);
    const Case cases[] = {
        {"nothing known yet", &loading, "en", &labels_.loading},
        {"no snapshot at all", nullptr, "en", &labels_.loading},
        {"fetched, but empty", &ok, "en", &labels_.noNews},
        {"no list for the language and none in Polish", &other, "pt", &labels_.noNews},
        {"the fetch failed", &failed, "en", &labels_.newsError},
        {"a failed fetch keeps the known items", &failedKnown, "en", nullptr},
    };
    for (const Case& c : cases) {
        // Starting at kMin.y leaves out the header, which lies above the panel while it is
        // expanded.
        const auto drawn = verticesOf(draw(c.news, c.language), ui::colour::MutedText, kMin.y);
        if (c.text == nullptr) {
            // A single item without a type has neither a message nor a pager, so nothing is drawn
            // in the muted colour; its title is white.
            EXPECT_TRUE(drawn.empty()) << c.name;
            EXPECT_FALSE(verticesOf(draw(c.news, c.language), ui::colour::White, kMin.y).empty())
                << c.name;
            continue;
        }
        const auto expected = verticesOf(ui_.frame([&] {
            ui::drawTextCentred(ImGui::GetWindowDrawList(), ui::FontBody, kMin,
                                ImVec2(kMax.x - kMin.x, kMax.y - kMin.y), ui::colour::MutedText,
                                *c.text);
        }),
                                         ui::colour::MutedText);
        EXPECT_TRUE(samePositions(drawn, expected)) << c.name;
    }
}

TEST_F(NewsPanelTest, ItemPartsAreLaidOutAndMissingOnesLeaveNoTrace) {
    // The panel's content is inset by 18 on both sides, so it starts at 432.
    const float x = kMin.x + 18;
    const core::NewsState bare = state(1, {{"en", {item("Server news")}}});
    const auto bareTitle = verticesOf(draw(&bare), ui::colour::White, kMin.y);
    EXPECT_TRUE(samePositions(bareTitle, reference(ui::FontHeading, ImVec2(x, kMin.y + 12),
                                                   ui::colour::White, "Server news")))
        << "without a type the title starts 12 below the top";
    EXPECT_EQ(bodyRegion(), nullptr) << "an empty body draws no region";
    EXPECT_TRUE(verticesOf(draw(&bare), kPillFill).empty()) << "no time stamp, no age pill";

    const core::NewsState full = state(
        1, {{"en", {item("Server news", "Update", "Read all about it.", "2026-01-01T12:00:00")}}});
    ImDrawList* dl = draw(&full);
    EXPECT_TRUE(samePositions(
        verticesOf(dl, ui::colour::Accent, kMin.y),
        reference(ui::FontBody, ImVec2(x, kMin.y + 20), ui::colour::Accent, "Update")));
    // Drawn again because the reference frame has replaced the panel's contents and left the body
    // region inactive.
    dl = draw(&full);
    EXPECT_FLOAT_EQ(topOf(verticesOf(dl, ui::colour::White, kMin.y)), topOf(bareTitle) + 32)
        << "a type tag moves the title 32 lower";
    EXPECT_FALSE(verticesOf(dl, kPillFill).empty()) << "the age pill";
    ASSERT_NE(bodyRegion(), nullptr);
    EXPECT_FLOAT_EQ(bodyRegion()->Pos.x, x);
    // The width is 1252 - 18 - 432 = 802. The region ends at 646, 10 above the pager's row,
    // although a single item shows no pager.
    EXPECT_FLOAT_EQ(bodyRegion()->Size.x, kMax.x - 18 - x);
    EXPECT_FLOAT_EQ(bodyRegion()->Pos.y + bodyRegion()->Size.y, kPagerY - 10);

    const core::NewsState badTime =
        state(1, {{"en", {item("Server news", "", "", "yesterday-ish")}}});
    EXPECT_TRUE(verticesOf(draw(&badTime), kPillFill).empty()) << "an unreadable time stamp";
}

TEST_F(NewsPanelTest, ALongTitleWrapsAndPushesTheBodyDown) {
    const core::NewsState shortTitle = state(1, {{"en", {item("Short", "", "Body")}}});
    draw(&shortTitle);
    ASSERT_NE(bodyRegion(), nullptr);
    const float shortTop = bodyRegion()->Pos.y;

    const core::NewsState longTitle = state(1, {{"en", {item(longText(30), "", "Body")}}});
    const auto title = verticesOf(draw(&longTitle), ui::colour::White, kMin.y);
    ASSERT_FALSE(title.empty());
    // The extra pixel allows for a glyph's quad reaching slightly past the wrap width.
    for (const ImDrawVert& v : title)
        ASSERT_LE(v.pos.x, kMax.x - 18 + 1) << "wrapped at the right margin";
    ASSERT_NE(bodyRegion(), nullptr);
    // Two more heading lines mean that the title takes at least three.
    EXPECT_GE(bodyRegion()->Pos.y, shortTop + 2 * ui::FontHeading->FontSize);

    const core::NewsState noRoom = state(1, {{"en", {item(longText(150), "Type", "Body")}}});
    draw(&noRoom);
    EXPECT_EQ(bodyRegion(), nullptr) << "no room left for the body";
}

TEST_F(NewsPanelTest, ThePagerStepsThroughTheItemsAndStopsAtTheEnds) {
    const core::NewsState three = state(1, {{"en", {item("A"), item("B"), item("C")}}});
    const float cx = (kMin.x + kMax.x) / 2;
    const float tw = ui::measureText(ui::FontBody, "1 / 3").x;
    // An arrow's centre is the 18 gap plus half of its 26 width away from the page text, and 13
    // below the top of the row. Measuring "1 / 3" will do for the other pages too, as a slightly
    // different digit width still leaves the click on the arrow.
    const ImVec2 prev(cx - tw / 2 - 18 - 13, kPagerY + 13);
    const ImVec2 next(cx + tw / 2 + 18 + 13, kPagerY + 13);
    const auto pagerText = [&] {
        return verticesOf(draw(&three), ui::colour::MutedText, kPagerY, kPagerY + 26);
    };
    const auto pagerReference = [&](const std::string& text) {
        const ImVec2 extent = ui::measureText(ui::FontBody, text);
        return reference(ui::FontBody, ImVec2(cx - extent.x / 2, kPagerY + (26 - extent.y) / 2),
                         ui::colour::MutedText, text);
    };

    // The page text, then the arrows that are enabled: a disabled one is drawn faded.
    const auto pagerShows = [&](const std::string& text, std::size_t enabledArrows) {
        const auto drawn = pagerText();
        const auto expected = pagerReference(text);
        const std::size_t arrowVertices = 4;  // one glyph each
        // Enabled arrows have the same colour as the page text and come after it. If the text
        // takes 12 vertices, the middle page must give 12 + 2 * 4 = 20 and an end page 16. Only
        // the text's positions are compared.
        return drawn.size() == expected.size() + enabledArrows * arrowVertices &&
               samePositions(
                   std::vector<ImDrawVert>(drawn.begin(), drawn.begin() + expected.size()),
                   expected);
    };
    EXPECT_EQ(ui::newsPage(), 0);
    EXPECT_TRUE(pagerShows("1 / 3", 1));
    click(prev, &three);
    EXPECT_EQ(ui::newsPage(), 0) << "the left arrow is disabled on the first item";
    click(next, &three);
    EXPECT_EQ(ui::newsPage(), 1);
    EXPECT_TRUE(pagerShows("2 / 3", 2));
    click(next, &three);
    // The page is already 2, so this click lands on a disabled arrow.
    click(next, &three);
    EXPECT_EQ(ui::newsPage(), 2) << "the right arrow is disabled on the last item";
    EXPECT_TRUE(pagerShows("3 / 3", 1));
    click(prev, &three);
    EXPECT_EQ(ui::newsPage(), 1);
    // Returns to page 2, which the two-item list below doesn't have.
    click(next, &three);

    const core::NewsState two = state(1, {{"en", {item("A"), item("B")}}});
    draw(&two);
    EXPECT_EQ(ui::newsPage(), 1) << "a shorter list clamps the page";
    const core::NewsState one = state(1, {{"en", {item("A")}}});
    EXPECT_TRUE(verticesOf(draw(&one), ui::colour::MutedText, kPagerY, kPagerY + 26).empty())
        << "one item has no pager";
    EXPECT_EQ(ui::newsPage(), 0);

    ui::resetNewsPanel();
    EXPECT_EQ(ui::newsPage(), 0);
}

TEST_F(NewsPanelTest, TheBodyKeepsItsScrollUntilThePageChanges) {
    const core::NewsState news =
        state(1, {{"en", {item("A", "", longText(400)), item("B", "", longText(400))}}});
    // The first frame creates the region and the second one can use its measured content.
    draw(&news);
    draw(&news);  // the region knows its content's height from the frame before
    ASSERT_NE(bodyRegion(), nullptr);
    ASSERT_GT(bodyRegion()->ScrollMax.y, 100.0f) << "the body is longer than its region";

    const ImVec2 inBody(bodyRegion()->Pos.x + 50, bodyRegion()->Pos.y + 30);
    // ImGui sends the wheel to the window under the pointer, so the pointer must be over the body
    // first.
    ui_.mouse(inBody, false);
    // A negative value scrolls down. ImGui clears the wheel at the end of a frame, so this is a
    // single movement and the later frames add nothing.
    ImGui::GetIO().MouseWheel = -3.0f;
    draw(&news);
    draw(&news);
    const float scrolled = bodyRegion()->Scroll.y;
    EXPECT_GT(scrolled, 0.0f);
    ui_.mouse(ImVec2(0, 0), false);
    draw(&news);
    EXPECT_FLOAT_EQ(bodyRegion()->Scroll.y, scrolled) << "the same item keeps its scroll";

    const float cx = (kMin.x + kMax.x) / 2;
    const float tw = ui::measureText(ui::FontBody, "1 / 2").x;
    click(ImVec2(cx + tw / 2 + 18 + 13, kPagerY + 13), &news);
    ASSERT_EQ(ui::newsPage(), 1);
    draw(&news);
    EXPECT_FLOAT_EQ(bodyRegion()->Scroll.y, 0.0f) << "another item starts at its top";
}

// A body of about 19 KB in one paragraph once stopped the launcher: the library's limit of
// 65,536 vertices in one draw list, and the news cache brought it back at every start.
TEST_F(NewsPanelTest, LongBodiesAreDrawnAndScrolledToTheEnd) {
    for (const std::size_t size :
         {std::size_t{20} << 10, std::size_t{100} << 10, std::size_t{1} << 20}) {
        // A numbered word with its space takes 8 bytes at three digits and 9 at four. Dividing by
        // 8 therefore gives slightly more than the wanted size: 2,560 words are about 21,900
        // bytes.
        std::string body = longText(static_cast<int>(size / 8));
        body += "\nTHE END";
        const core::NewsState news = state(1, {{"en", {item("Patch notes", "", body)}}});
        draw(&news);
        draw(&news);
        ImGuiWindow* region = bodyRegion();
        ASSERT_NE(region, nullptr);
        ASSERT_GT(region->ScrollMax.y, 1000.0f) << size;
        // ImGui limits the target to ScrollMax when the region is next drawn, so any value beyond
        // the end will do.
        ImGui::SetScrollY(region, 1.0e9f);  // to the end, wherever that is by then
        draw(&news);
        draw(&news);
        ImDrawList* dl = region->DrawList;
        EXPECT_FLOAT_EQ(region->Scroll.y, region->ScrollMax.y) << size;
        // A glyph takes four vertices, so the limit allows about 2,500 characters. The largest
        // body would need some four million vertices if it were drawn whole.
        EXPECT_LT(dl->VtxBuffer.Size, 10000) << size << ": only the lines in view";
        // The last line, THE END, sits at the bottom of the region.
        const auto text = verticesOf(dl, ui::colour::White);
        ASSERT_FALSE(text.empty()) << size;
        float lowest = 0.0f;
        for (const ImDrawVert& v : text)
            lowest = std::max(lowest, v.pos.y);
        // The lowest glyph edge lies above the bottom of its line, hence the tolerance of one font
        // size.
        EXPECT_NEAR(lowest, region->Pos.y + region->Size.y, ui::FontBody->FontSize) << size;
    }
}

TEST_F(NewsPanelTest, HeaderCollapsesAndExpandsAndTheChoiceIsSaved) {
    const core::NewsState news = state(1, {{"en", {item("A")}}});
    // Reads the settings file again instead of asking settings_, which shows that a click on the
    // header also reaches the disk.
    const auto saved = [] {
        std::string text;
        core::readTextFile(core::settingsPath(), text);
        return core::parseSettings(text).newsCollapsed;
    };
    EXPECT_FALSE(verticesOf(draw(&news), kPanelFill).empty());
    // The expanded header lies above the panel, here hit at 392 - 18 = 374. Collapsed, it is hit
    // at 692 - 15 = 677.
    click(ImVec2(800, kMin.y - 18), &news);
    EXPECT_TRUE(settings_.newsCollapsed());
    EXPECT_TRUE(saved());

    // Collapsed, only the header is left, resting on the bottom edge of the news area.
    ImDrawList* dl = draw(&news);
    EXPECT_TRUE(verticesOf(dl, kPanelFill).empty());
    EXPECT_TRUE(verticesOf(dl, ui::colour::White, kMin.y, kMax.y - 30).empty());
    EXPECT_FALSE(verticesOf(dl, ui::colour::White, kMax.y - 30, kMax.y).empty());
    click(ImVec2(800, kMin.y - 18), &news);
    EXPECT_TRUE(settings_.newsCollapsed()) << "nothing is left where the header was";
    click(ImVec2(800, kMax.y - 15), &news);
    EXPECT_FALSE(settings_.newsCollapsed());
    EXPECT_FALSE(saved());
}

TEST_F(NewsPanelTest, HoveredHeaderShowsItsTooltipAndKeepsDrawing) {
    const core::NewsState news = state(1, {{"en", {item("A")}}});
    // Clears any earlier request, so the next check sees only what this draw asked for. With the
    // pointer away from the panel that must be nothing, or the launcher would redraw without
    // pause.
    ui::takeRedrawRequest();
    draw(&news);
    EXPECT_FALSE(ui::takeRedrawRequest());
    EXPECT_EQ(activeTooltip(), nullptr);

    ui_.mouse(ImVec2(800, kMin.y - 18), false);
    ImDrawList* dl = draw(&news);
    EXPECT_TRUE(ui::takeRedrawRequest()) << "the tooltip needs the next frames drawn";
    ImGuiWindow* tooltip = activeTooltip();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_FLOAT_EQ(tooltip->WindowPadding.x, 8.0f);
    EXPECT_FLOAT_EQ(tooltip->WindowPadding.y, 5.0f);
    // The colour is the header's fill while the pointer is over it.
    EXPECT_FALSE(verticesOf(dl, 0xAA000000).empty()) << "the header darkens";
    EXPECT_FALSE(verticesOf(dl, ui::colour::Accent, kMin.y - 40, kMin.y).empty())
        << "and its border lights up";

    ui_.mouse(ImVec2(800, 500), false);
    dl = draw(&news);
    // The bottom border's vertices can lie just past the edge, hence the extra pixel.
    EXPECT_FALSE(verticesOf(dl, ui::colour::Accent, kMin.y, kMax.y + 1).empty())
        << "the panel's border lights up under the pointer";
    // Stops 3 short of the panel, because its own lit top border reaches slightly above kMin.y.
    EXPECT_TRUE(verticesOf(dl, ui::colour::Accent, kMin.y - 40, kMin.y - 3).empty());
}

TEST_F(NewsPanelTest, DrawsTheControllersCachedNews) {
    // The cache file has to exist before boot(), which is where the controller gets the news for
    // its first snapshot.
    core::writeFileAtomic(
        core::newsCachePath(),
        R"({"en": [{"title": "From the cache"}], "pl": [{"title": "Z pamięci"}]})");
    core::AppController controller;
    ASSERT_TRUE(controller.boot(testsupport::testLauncherConfig("https://127.0.0.1:9")));
    const auto drawn = [&](const std::string& language) {
        // Uses the overload that takes the controller, so the snapshot comes from there and not
        // from the fixture's shown_.
        return verticesOf(ui_.frame([&] {
            ui::drawNewsPanel(ImGui::GetWindowDrawList(), kMin, kMax, controller, language,
                              labels_);
        }),
                          ui::colour::White, kMin.y);
    };
    // The cached items have no type, so their titles start 12 below the top, as for the bare item
    // above.
    const ImVec2 at(kMin.x + 18, kMin.y + 12);
    EXPECT_TRUE(samePositions(drawn("en"),
                              reference(ui::FontHeading, at, ui::colour::White, "From the cache")));
    EXPECT_TRUE(
        samePositions(drawn("es"), reference(ui::FontHeading, at, ui::colour::White, "Z pamięci")))
        << "a language without news shows the Polish list";
}

}  // namespace
