/*
 * Checks the fonts that loadFonts puts in the ImGui atlas and the size lookup that fontAt does
 * among them. A test creates a UiContext, whose constructor sets the scale before it loads the
 * fonts, so pixel sizes come out multiplied by that scale. The global handles such as ui::FontBody
 * point into the atlas of the live context and are read only while it exists.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "tests/unit/ui_fixture.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/scale.h"

namespace {

using testsupport::UiContext;

bool hasGlyph(ImFont* font, char32_t c) {
    // The plain FindGlyph would return the fallback glyph for an unknown character, which would
    // make a missing one look present.
    return font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

TEST(LoadFonts, HandleSizesFollowTheScale) {
    struct Case {
        float scale;
        float body, bold, heading, large;
    };
    // A context's fonts are loaded once, in its constructor, so a new scale needs a new context.
    // Body text of 16 becomes 16 * 1.5 = 24.
    for (const Case& c : {Case{1.0f, 16, 16, 20, 28}, Case{1.5f, 24, 24, 30, 42}}) {
        UiContext ui(c.scale);
        EXPECT_FLOAT_EQ(ui::FontBody->FontSize, c.body) << c.scale;
        EXPECT_FLOAT_EQ(ui::FontBold->FontSize, c.bold) << c.scale;
        EXPECT_FLOAT_EQ(ui::FontHeading->FontSize, c.heading) << c.scale;
        EXPECT_FLOAT_EQ(ui::FontLarge->FontSize, c.large) << c.scale;
        EXPECT_NE(ui::FontBody, ui::FontBold);
        EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
        // The body face is the default for everything not drawn with an explicit handle.
        EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], ui::FontBody);
    }
}

TEST(LoadFonts, EveryHandleCarriesTextAndBothIconFaces) {
    UiContext ui;
    const char32_t text[] = {U'A',      U'\u0105', U'\u0119', U'\u0142', U'\u0144',
                             U'\u00F3', U'\u015B', U'\u017A', U'\u017C', U'\u2013',
                             U'\u2019', U'\u201C', U'\u2026'};
    const char32_t icons[] = {ui::icon::Play,           ui::icon::Gear,        ui::icon::Xmark,
                              ui::icon::WindowMinimize, ui::icon::ChevronDown, ui::icon::Discord,
                              ui::icon::Youtube,        ui::icon::Twitch};
    for (ImFont* font : {ui::FontBody, ui::FontBold, ui::FontHeading, ui::FontLarge}) {
        for (char32_t c : text)
            EXPECT_TRUE(hasGlyph(font, c)) << std::hex << c;
        for (char32_t c : icons)
            EXPECT_TRUE(hasGlyph(font, c)) << std::hex << c;
        EXPECT_FALSE(hasGlyph(font, U'\u4E00'));  // outside the ranges: the missing glyph
    }
}

TEST(LoadFonts, IconsAreAtLeastTheirSizeWide) {
    // At the default scale of 1 the icon sizes below can be compared without a factor.
    UiContext ui;
    struct Case {
        ImFont* font;
        float iconSize;
    };
    for (const Case& c : {Case{ui::FontBody, 14}, Case{ui::FontBold, 14}, Case{ui::FontHeading, 16},
                          Case{ui::FontLarge, 22}}) {
        for (char32_t icon : {ui::icon::Bolt, ui::icon::Book, ui::icon::Gear}) {
            const ImFontGlyph* g = c.font->FindGlyphNoFallback(static_cast<ImWchar>(icon));
            ASSERT_NE(g, nullptr);
            EXPECT_GE(g->AdvanceX, c.iconSize) << std::hex << icon;
        }
    }
}

TEST(FontAt, ReturnsTheBakedSizes) {
    for (float scale : {1.0f, 1.5f}) {
        UiContext ui(scale);
        const float s = ui::uiScale();
        struct Case {
            ImFont* handle;
            float size;
        };
        for (const Case& c :
             {Case{ui::FontBody, 12 * s}, Case{ui::FontBody, 14 * s}, Case{ui::FontBody, 16 * s},
              Case{ui::FontHeading, 30 * s}, Case{ui::FontLarge, 28 * s}}) {
            ImFont* f = ui::fontAt(c.handle, c.size);
            ASSERT_NE(f, nullptr);
            EXPECT_FLOAT_EQ(f->FontSize, c.size) << c.size;
            EXPECT_TRUE(hasGlyph(f, ui::icon::Xmark));
            EXPECT_TRUE(hasGlyph(f, U'\u0142'));
        }
        // A size equal to the handle's own gives back that very handle. For 13.2 below, 14 is 0.8
        // away and 12 is 1.2 away, so 14 wins.
        EXPECT_EQ(ui::fontAt(ui::FontBody, 16 * s), ui::FontBody);
        // Not baked: the nearest size of the same handle.
        EXPECT_FLOAT_EQ(ui::fontAt(ui::FontBody, 13.2f * s)->FontSize, 14 * s);
        // A request far above the baked sizes still gets a font, the 28 * s handle.
        EXPECT_EQ(ui::fontAt(ui::FontLarge, 60 * s), ui::FontLarge);
        EXPECT_EQ(ui::fontAt(nullptr, 10), nullptr);
    }
}

}  // namespace
