/*
 * Tests how text is cut to a width and how the widgets draw and react. The cutting functions take
 * the width function as an argument, so a test can swap in plain byte counts or count what is
 * measured. Widgets are run through simulated frames, and their vertices, reported clicks and
 * redraw requests are compared. The redraw request carries over from one frame to the next until
 * it is taken, so tests take it once before the frames they judge.
 */
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "tests/unit/ui_fixture.h"
#include "ui/draw.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/palette.h"
#include "ui/redraw.h"
#include "ui/text_fit.h"
#include "ui/widgets.h"

namespace {

using testsupport::UiContext;

// One character of three UTF-8 bytes, which matters where widths below are counted in bytes.
const std::string kEllipsis = "\xE2\x80\xA6";
// Mixes letters of one and two bytes with dashes and quotes of three, so a cut that counted bytes
// would soon land inside a character.
const std::string kPolish =
    "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84 "
    "\xE2\x80\x93 \xC5\xBA\xC5\xBA\xC5\xBA\xC4\x85\xC4\x99\xC5\x82\xC5\x84\xC3\xB3\xC5\x9B "
    "\xE2\x80\x9E\xC5\xBC\xC3\xB3\xC5\x82w\xE2\x80\x9D";

// UTF-8 continuation bytes have 10 as their top two bits: 0xBC & 0xC0 is 0x80, while a lead byte
// such as 0xC5 gives 0xC0.
bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Positions in text where one character ends and the next begins.
bool atCharacterBoundary(const std::string& text, std::size_t at) {
    // The end of the text is a boundary too, and testing it first keeps the index in range.
    return at == text.size() || !isContinuation(static_cast<unsigned char>(text[at]));
}

std::size_t nextBoundary(const std::string& text, std::size_t at) {
    // Steps over the first byte without looking at it, then over its continuation bytes: from 0 in
    // a text that starts with a two-byte letter the result is 2.
    ++at;
    while (at < text.size() && isContinuation(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

// Measures with the real body font, so callers build a UiContext first.
float bodyWidth(std::string_view s) {
    return ui::measureText(ui::FontBody, s).x;
}

TEST(Ellipsize, PolishTextIsCutOnlyBetweenLetters) {
    UiContext ui;
    const float full = bodyWidth(kPolish);
    ASSERT_GT(full, 100.0f);
    int shortened = 0;
    // Half-pixel steps reach a little past the full width, so both the cut and the uncut result
    // are covered.
    for (float width = 1.0f; width < full + 4.0f; width += 0.5f) {
        const std::string r = ui::ellipsize(kPolish, width, bodyWidth);
        if (full <= width) {
            EXPECT_EQ(r, kPolish) << width;
            continue;
        }
        ++shortened;
        // Has to come before the subtractions below, which would wrap around on a shorter result.
        ASSERT_GE(r.size(), kEllipsis.size()) << width;
        ASSERT_EQ(r.substr(r.size() - kEllipsis.size()), kEllipsis) << width;
        const std::string kept = r.substr(0, r.size() - kEllipsis.size());
        ASSERT_EQ(kPolish.compare(0, kept.size(), kept), 0) << width;
        ASSERT_TRUE(atCharacterBoundary(kPolish, kept.size()))
            << "cut inside a letter at " << width << ": " << r;
        // When nothing is kept, the ellipsis may by itself be wider than the room, so the limit
        // holds only for a result with letters.
        if (!kept.empty()) {
            EXPECT_LE(bodyWidth(kept) + bodyWidth(kEllipsis), width) << width;
        }
        // As much as fits: one more letter would not.
        const std::string more = kPolish.substr(0, nextBoundary(kPolish, kept.size()));
        EXPECT_GT(bodyWidth(more) + bodyWidth(kEllipsis), width) << width;
    }
    // Guards against a loop that checks nothing: a text over 100 wide gives about 200 steps that
    // are too narrow for it.
    EXPECT_GT(shortened, 100);
}

TEST(Ellipsize, EdgeCases) {
    // One unit per byte keeps the arithmetic visible.
    const auto bytes = [](std::string_view s) { return static_cast<float>(s.size()); };
    EXPECT_EQ(ui::ellipsize("abcdef", 6, bytes), "abcdef");
    // A width of zero or less means no limit, not no room, so the text comes back whole.
    EXPECT_EQ(ui::ellipsize("abcdef", 0, bytes), "abcdef");
    EXPECT_EQ(ui::ellipsize("abcdef", -3, bytes), "abcdef");
    // The ellipsis takes 3 of the 5 units, which leaves 2 for letters.
    EXPECT_EQ(ui::ellipsize("abcdef", 5, bytes), "ab" + kEllipsis);
    // Even the ellipsis is too wide for 2 units, yet it is returned, so a cut text does not vanish
    // without a sign.
    EXPECT_EQ(ui::ellipsize("abcdef", 2, bytes), kEllipsis);
    // A four-byte character goes as a whole.
    EXPECT_EQ(ui::ellipsize("a\xF0\x9F\x98\x80z", 5, bytes), "a" + kEllipsis);
    // An empty text has width 0 and fits, so it gets no ellipsis.
    EXPECT_EQ(ui::ellipsize("", 1, bytes), "");
}

// The cut as a simple search from the end finds it, one character at a time.
std::string ellipsizeOneByOne(const std::string& text, float maxWidth, const ui::WidthFn& width) {
    // Same two early ways out as the function under test: no limit, or a text that fits.
    if (maxWidth <= 0.0f || width(text) <= maxWidth) return text;
    std::string copy = text;
    do {
        // Takes one character off the end: first its continuation bytes, then the byte that leads
        // them. The loop tests afterwards because the whole text is already known not to fit, and
        // it ends with the bare ellipsis once nothing is left.
        while (!copy.empty() && isContinuation(static_cast<unsigned char>(copy.back())))
            copy.pop_back();
        if (!copy.empty()) copy.pop_back();
    } while (!copy.empty() && width(copy) + width(kEllipsis) > maxWidth);
    return copy + kEllipsis;
}

TEST(Ellipsize, CutsWhereACharacterByCharacterSearchWould) {
    UiContext ui;
    // Besides ordinary text: a line break inside, a three-byte character without its last byte, a
    // single letter and nothing at all.
    const std::string texts[] = {kPolish, "first line\nsecond, much longer line of the status",
                                 std::string("\xE2\x82") + "broken start", "W", ""};
    for (const std::string& text : texts) {
        // Starts below zero so that the no-limit case is compared as well.
        for (float width = -1.0f; width < bodyWidth(text) + 3.0f; width += 0.75f) {
            EXPECT_EQ(ui::ellipsize(text, width, bodyWidth),
                      ellipsizeOneByOne(text, width, bodyWidth))
                << text << " at " << width;
        }
    }
}

// A client file name of 16,000 characters once made every frame of an update take 0.4 s: each
// step of the cut measured the whole name again.
TEST(Ellipsize, MeasuresAboutWhatFitsNotTheWholeText) {
    UiContext ui;
    // The second length is 8 MiB. Both share one limit, which shows that the work does not grow
    // with the text.
    for (const std::size_t length : {std::size_t{16000}, std::size_t{8} << 20}) {
        std::string name;
        while (name.size() < length)
            name += "zażółć_";
        std::size_t measured = 0;
        // Counts bytes rather than calls, since a few calls over the whole name would cost as much
        // as many short ones.
        const ui::WidthFn counting = [&](std::string_view s) {
            measured += s.size();
            return bodyWidth(s);
        };
        const std::string shown = ui::ellipsize(name, 300.0f, counting);
        ASSERT_GT(shown.size(), 10u);
        EXPECT_LE(bodyWidth(shown), 300.0f);
        // 16,384 bytes is barely more than one pass over the shorter name, so measuring it whole
        // twice would fail.
        EXPECT_LT(measured, 16u * 1024u) << length << " bytes of name";
    }
}

// Each line is cut just past the edge; the line after a cut one shows as it would under the
// clip, unless the hidden rest of the cut line is too long to look through at every frame: then
// nothing below it is drawn, and what is read stays bounded by the room, not the text.
TEST(VisiblePart, KeepsWhatAClipOfThatSizeShows) {
    UiContext ui;
    // One rest is short enough to be looked through, the other, of 1 MiB, is not.
    for (const std::size_t hidden : {std::size_t{600}, std::size_t{1} << 20}) {
        SCOPED_TRACE(hidden);
        // Four lines for a room of three, with the second far wider than the 200 pixels.
        const std::string tag = "Update\n" + std::string(hidden, 'W') + "\nthird\nfourth";
        std::size_t measured = 0;
        const ui::WidthFn counting = [&](std::string_view s) {
            measured += s.size();
            return bodyWidth(s);
        };
        const std::string part = ui::visiblePart(tag, 200.0f, 3, counting);
        EXPECT_EQ(part.substr(0, 7), "Update\n");
        // The search starts at 7, past "Update" and its line break. With the long rest there is no
        // further break, and min turns the failed search into the end of the text.
        const std::size_t cut = std::min(part.find('\n', 7), part.size());
        EXPECT_GT(bodyWidth(part.substr(7, cut - 7)), 200.0f) << "the line reaches past the edge";
        EXPECT_LT(cut - 7, 200u) << "but not much further";
        // With 600 hidden letters the third line follows the cut; with 1 MiB the result ends at
        // the cut.
        EXPECT_EQ(part.substr(cut), hidden < 1024 ? "\nthird\n" : "")
            << "the fourth line lies below";
        EXPECT_LT(measured, 16u * 1024u);
    }
    EXPECT_EQ(ui::visiblePart("short", 200.0f, 3, bodyWidth), "short");
}

// Copies the vertices, because ImGui reuses the draw list for the next frame and the tests compare
// several frames.
std::vector<ImDrawVert> vertices(ImDrawList* dl) {
    return std::vector<ImDrawVert>(dl->VtxBuffer.begin(), dl->VtxBuffer.end());
}

bool sameVertices(const std::vector<ImDrawVert>& a, const std::vector<ImDrawVert>& b) {
    // Compares position, texture coordinates and colour byte for byte. The sizes are compared
    // first, so memcmp stays inside both arrays.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
}

TEST(DrawTextEllipsized, DrawsTheShortenedText) {
    UiContext ui;
    // Half the full width forces a cut.
    const float width = bodyWidth(kPolish) * 0.5f;
    const ImVec2 at(20, 30);
    const auto shortened = vertices(ui.frame([&] {
        ui::drawTextEllipsized(ImGui::GetWindowDrawList(), ui::FontBody, at, width, 0xFFFFFFFF,
                               kPolish);
    }));
    const auto expected = vertices(ui.frame([&] {
        ui::drawText(ImGui::GetWindowDrawList(), ui::FontBody, at, 0xFFFFFFFF,
                     ui::ellipsize(kPolish, width, bodyWidth));
    }));
    const auto whole = vertices(ui.frame([&] {
        ui::drawTextEllipsized(ImGui::GetWindowDrawList(), ui::FontBody, at, 5000.0f, 0xFFFFFFFF,
                               kPolish);
    }));
    const auto plain = vertices(ui.frame(
        [&] { ui::drawText(ImGui::GetWindowDrawList(), ui::FontBody, at, 0xFFFFFFFF, kPolish); }));
    EXPECT_TRUE(sameVertices(shortened, expected));
    // Without this the equality above would also hold if neither text had been shortened.
    EXPECT_LT(shortened.size(), whole.size());
    EXPECT_TRUE(sameVertices(whole, plain));
}

// The colours drawn, without the transparent fringe of anti-aliased shapes.
std::set<ImU32> coloursOf(const std::vector<ImDrawVert>& v) {
    std::set<ImU32> out;
    for (const ImDrawVert& x : v) {
        if ((x.col & IM_COL32_A_MASK) != 0) out.insert(x.col);
    }
    return out;
}

// Hovers, presses and releases at pos; returns whether body reported a click in any frame.
bool click(UiContext& ui, ImVec2 pos, const std::function<bool()>& body) {
    bool clicked = false;
    // The body comes first in the condition on purpose: the other way round, || would skip it
    // after a click and the widget would no longer be drawn in the remaining frames.
    ui.click(pos, [&] { clicked = body() || clicked; });
    return clicked;
}

constexpr ImU32 kLeft = 0xFFC0D42B;
constexpr ImU32 kRight = 0xFF9AA91F;

TEST(GradientButton, EnabledButtonClicks) {
    UiContext ui;
    const auto button = [] {
        return ui::gradientButton("play", ImVec2(36, 632), ImVec2(280, 60), "Play", ui::FontLarge,
                                  kLeft, kRight, true, -1.0);
    };
    // The button covers 36 to 316 across and 632 to 692 down, so this point is inside it and the
    // next one outside.
    EXPECT_TRUE(click(ui, ImVec2(100, 650), button));
    EXPECT_FALSE(click(ui, ImVec2(10, 10), button));
}

TEST(GradientButton, DisabledButtonIsGreyStillAndInert) {
    UiContext ui;
    const auto button = [] {
        // A pulse time is passed even so, to show that a disabled button ignores it and asks for
        // no redraw.
        return ui::gradientButton("play", ImVec2(36, 632), ImVec2(280, 60), "Play", ui::FontLarge,
                                  kLeft, kRight, false, 12.3);
    };
    // Drops a request left from earlier, so the check after the click sees only what this button
    // asked for.
    ui::takeRedrawRequest();
    EXPECT_FALSE(click(ui, ImVec2(100, 650), button));
    EXPECT_FALSE(ui::takeRedrawRequest());

    // Takes the mouse off the button, so that hovering cannot tint the colours looked for.
    ui.mouse(ImVec2(0, 0), false);
    const auto colours = coloursOf(vertices(ui.frame([&] { button(); })));
    EXPECT_TRUE(colours.count(ui::colour::DisabledLeft));
    EXPECT_TRUE(colours.count(ui::colour::DisabledRight));
    EXPECT_TRUE(colours.count(ui::colour::DisabledLabel));
    EXPECT_FALSE(colours.count(kLeft));
    EXPECT_FALSE(colours.count(kRight));
    // The glow would be the right colour at alpha 51, a fifth of full strength.
    EXPECT_FALSE(colours.count((kRight & 0x00FFFFFF) | (51u << 24)));  // no glow
}

TEST(GradientButton, StillButtonShowsItsColoursAndAPulsingOneKeepsDrawing) {
    UiContext ui;
    ui.mouse(ImVec2(0, 0), false);
    ui::takeRedrawRequest();
    const auto still = coloursOf(vertices(ui.frame([] {
        ui::gradientButton("u", ImVec2(36, 632), ImVec2(280, 60), "Update", ui::FontLarge, kLeft,
                           kRight, true, -1.0);
    })));
    // A time of -1.0 means no pulse, so nothing has to be drawn again.
    EXPECT_FALSE(ui::takeRedrawRequest());
    EXPECT_TRUE(still.count(kLeft));
    EXPECT_TRUE(still.count(kRight));
    EXPECT_TRUE(still.count(ui::colour::LabelOnColour));
    EXPECT_TRUE(still.count((kRight & 0x00FFFFFF) | (51u << 24)));  // glow at rest

    // At the top of a breath (t = 0.3125 s, sin = 1) the glow is at its strongest.
    const auto pulsing = coloursOf(vertices(ui.frame([] {
        ui::gradientButton("u", ImVec2(36, 632), ImVec2(280, 60), "Update", ui::FontLarge, kLeft,
                           kRight, true, 0.3125);
    })));
    EXPECT_TRUE(ui::takeRedrawRequest());
    // The glow rises from alpha 51 at rest to 144 here.
    EXPECT_TRUE(pulsing.count((kRight & 0x00FFFFFF) | (144u << 24)));
    EXPECT_FALSE(pulsing.count(kLeft));  // lightened
}

TEST(IconButton, InsideADisabledBlockIsFadedAndInert) {
    UiContext ui;
    const auto button = [](bool disabled) {
        // Returns a body instead of drawing at once: click() calls it frame by frame, and the
        // colour checks below call it themselves with a second pair of brackets.
        return [disabled] {
            // Called with false as well, so that EndDisabled has its partner in both cases.
            ImGui::BeginDisabled(disabled);
            const bool clicked =
                ui::iconButton("newsPrev", ImVec2(100, 100), ImVec2(26, 26), ui::icon::ChevronLeft,
                               ui::FontBody, 0xFF9A9A9A, 14.0f, 0);
            ImGui::EndDisabled();
            return clicked;
        };
    };
    EXPECT_TRUE(click(ui, ImVec2(110, 110), button(false)));
    EXPECT_FALSE(click(ui, ImVec2(110, 110), button(true)));

    ui.mouse(ImVec2(0, 0), false);
    const auto enabled = coloursOf(vertices(ui.frame([&] { button(false)(); })));
    const auto faded = coloursOf(vertices(ui.frame([&] { button(true)(); })));
    EXPECT_TRUE(enabled.count(0xFF9A9A9A));
    EXPECT_FALSE(faded.count(0xFF9A9A9A));
    // A single colour means that the faded icon is all that is drawn. It also makes reading the
    // first element below valid.
    ASSERT_EQ(faded.size(), 1u);
    EXPECT_LT(*faded.begin() >> 24, 0xFFu);
}

TEST(ProgressBar, TinyFractionsShowOnlyTheTrackAndLargeOnesAreClamped) {
    UiContext ui;
    const auto bar = [&](float fraction) {
        return vertices(ui.frame([&] {
            ui::progressBar(ImGui::GetWindowDrawList(), ImVec2(36, 580), ImVec2(354, 8), fraction,
                            ui::colour::FileBarLeft, ui::colour::FileBarRight);
        }));
    };
    const auto empty = bar(0.0f);
    // The track alone is white at alpha 0x16, with no trace of the bar's own colours.
    EXPECT_EQ(coloursOf(empty), std::set<ImU32>{0x16FFFFFF});
    // On a bar 354 wide this is about 0.18 pixels and counts as nothing; 0.002 in the next check
    // is about 0.71 and shows.
    EXPECT_TRUE(sameVertices(bar(0.0005f), empty));
    EXPECT_FALSE(sameVertices(bar(0.002f), empty));
    EXPECT_TRUE(sameVertices(bar(1.7f), bar(1.0f)));
}

TEST(FlowingProgressBar, KeepsTheFrameLoopDrawing) {
    UiContext ui;
    // Clears earlier requests, so the one found after the first frame comes from this bar.
    ui::takeRedrawRequest();
    const auto at = [&](double t) {
        return vertices(ui.frame([&] {
            ui::flowingProgressBar(ImGui::GetWindowDrawList(), ImVec2(36, 596), ImVec2(354, 8), t,
                                   ui::colour::OverallBarLeft, ui::colour::OverallBarRight);
        }));
    };
    const auto first = at(1.0);
    EXPECT_TRUE(ui::takeRedrawRequest());
    // Size and place are the same in both frames, so a difference can only come from the time.
    EXPECT_FALSE(sameVertices(first, at(1.5)));  // the colours flow
}

TEST(VariantCombo, OnlyADifferentPickCountsAsAChange) {
    const std::vector<std::string> labels = {"Alpha", "Beta", "Gamma"};
    struct Case {
        int pick;
        bool changed;
        const char* after;
    };
    // Entry 1 is the current choice, so picking it again must close the list without reporting a
    // change; entry 2 is a real one.
    for (const Case& c : {Case{1, false, "Beta"}, Case{2, true, "Gamma"}}) {
        // A fresh context for each case, so no open list or mouse position carries over.
        UiContext ui;
        std::string current = "Beta";
        int changes = 0;
        const ImVec2 pos(36, 400);
        const auto combo = [&] {
            if (ui::variantCombo("##variant", pos, 280, labels, current)) ++changes;
            // Changes are counted through the reference; the return value is there only because
            // click() wants a body that gives a bool.
            return false;
        };
        click(ui, ImVec2(pos.x + 40, pos.y + 10), combo);  // opens the list
        ui.frame(combo);                                   // which is placed on its second frame
        // The name ImGui itself gives the popup window of a combo that is not nested in another
        // popup.
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        ASSERT_NE(popup, nullptr);
        // ImGui keeps a window it has once made, so finding it does not prove that the list is
        // open.
        ASSERT_TRUE(popup->Active);
        const float row = ImGui::GetFontSize() + 4.0f;  // item spacing 4 inside the list
        // The middle of the entry picked: 6 of padding, the rows above it and half a line. With a
        // font of 16 a row is 20, so entry 2 lies at 6 + 40 + 8 = 54 below the top.
        const ImVec2 item(popup->Pos.x + 30,
                          popup->Pos.y + 6.0f + row * c.pick + ImGui::GetFontSize() * 0.5f);
        click(ui, item, combo);
        ui.mouse(ImVec2(0, 0), false);
        // One more frame without a click, so the window's state reflects the closed list.
        ui.frame([&] { combo(); });
        // Exactly one change also rules out a pick reported again in a later frame.
        EXPECT_EQ(changes, c.changed ? 1 : 0) << c.pick;
        EXPECT_EQ(current, c.after);
        EXPECT_FALSE(popup->Active) << "the list closes after a pick";
    }
}

}  // namespace
