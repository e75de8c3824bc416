// The main screen's layout and the choices it makes from the controller's state.
#include <string>

#include <gtest/gtest.h>

#include "core/client_update_check.h"
#include "core/localisation.h"
#include "platform/os.h"
#include "ui/icons.h"
#include "ui/link_panel.h"
#include "ui/main_layout.h"
#include "ui/palette.h"
#include "ui/scale.h"
#include "ui/screen_state.h"
#include "ui/screen_text.h"

namespace {

// Sets the global scale for one test and puts it back when the scope ends, also when a failed
// ASSERT returns early. It restores 1, not the earlier value, so two guards must not be nested.
struct ScaleGuard {
    explicit ScaleGuard(float s) { ui::setUiScale(s); }
    ~ScaleGuard() { ui::setUiScale(1.0f); }
};

// The name goes into the failure message, since a failure is reported at this line and not at the
// caller's.
void expectAt(ImVec2 actual, float x, float y, const char* what) {
    EXPECT_FLOAT_EQ(actual.x, x) << what;
    EXPECT_FLOAT_EQ(actual.y, y) << what;
}

TEST(MainLayout, DesignPositionsAtScaleOne) {
    ScaleGuard scale(1.0f);
    // The last argument is the number of client variants. The expected values follow from the
    // window's edges: the button's bottom is 632 + 60 = 692, 28 above the window's, and the
    // install button is centred at (1280 - 240) / 2 = 520.
    const ui::MainLayout l = ui::computeMainLayout(ImVec2(0, 0), ImVec2(1280, 720), 1);
    expectAt(l.mainPos, 36, 632, "main button");
    expectAt(l.mainSize, 280, 60, "main size");
    expectAt(l.settingsPos, 330, 632, "settings button");
    expectAt(l.newsMin, 414, 392, "news min");
    expectAt(l.newsMax, 1252, 692, "news max");
    expectAt(l.installPos, 520, 44, "install button");
    expectAt(l.installSize, 240, 40, "install size");
    EXPECT_FLOAT_EQ(l.linkPanelX, 964);
    EXPECT_FLOAT_EQ(l.statusWidth, 354);
    EXPECT_FALSE(l.showVariants);
    EXPECT_FLOAT_EQ(l.statusBase, 632) << "without the selector the block sits on the button";
}

TEST(MainLayout, ScaleOneAndAHalfOnAFullHdWindow) {
    ScaleGuard scale(1.5f);
    // This window is exactly 1.5 times the design size, so positions grow by the same factor: 36
    // becomes 54 and 632 becomes 948. The selector's offset of 69 is 46 * 1.5, and the 63 for the
    // status block is 42 * 1.5.
    const ui::MainLayout l = ui::computeMainLayout(ImVec2(0, 0), ImVec2(1920, 1080), 2);
    expectAt(l.mainPos, 54, 948, "main button");
    expectAt(l.mainSize, 420, 90, "main size");
    EXPECT_TRUE(l.showVariants);
    expectAt(l.variantPos, 54, 948 - 69, "variant selector");
    EXPECT_FLOAT_EQ(l.statusBase, 948 - 63) << "the selector lifts the block by 42*s";
    EXPECT_FLOAT_EQ(l.installPos.x, (1920 - 360) / 2.0f);
}

TEST(MainLayout, FollowsAWindowThatDoesNotStartAtTheOrigin) {
    ScaleGuard scale(1.0f);
    // The second argument is the bottom right corner, not a size: 1380 - 100 is again 1280. The
    // results are those of the first test moved by (100, 50), so 36, 632 becomes 136, 682.
    const ui::MainLayout l = ui::computeMainLayout(ImVec2(100, 50), ImVec2(1380, 770), 3);
    expectAt(l.mainPos, 136, 682, "main button");
    expectAt(l.installPos, 620, 94, "install button");
    EXPECT_FLOAT_EQ(l.linkPanelX, 1064);
}

TEST(LinkPanel, HeightCountsRowsGapsAndTheSeparator) {
    ScaleGuard scale(1.0f);
    EXPECT_FLOAT_EQ(ui::linkPanelContentHeight(0, 0), 0);
    EXPECT_FLOAT_EQ(ui::linkPanelContentHeight(1, 0), 36) << "one row, no separator";
    EXPECT_FLOAT_EQ(ui::linkPanelContentHeight(0, 2), 78);
    // Seven rows of 36 have six gaps of 6, the one between the two groups included. The separator
    // adds 22 when both groups have rows, which gives 252 + 36 + 22 = 310.
    EXPECT_FLOAT_EQ(ui::linkPanelContentHeight(2, 5), 7 * 36 + 6 * 6 + 22);
}

class ScreenTextTest : public testing::Test {
  protected:
    // The current language is global, so a test that switches to Polish would otherwise change the
    // texts of later tests.
    void TearDown() override { core::setCurrentLanguage("en"); }
};

TEST_F(ScreenTextTest, LinksOnlyForSetUrlsInTheirOrder) {
    core::setCurrentLanguage("en");
    core::LauncherConfig config;
    config.websiteUrl = "https://site";
    config.twitchUrl = "https://twitch";
    // Discord is set after Twitch here but is expected first: the order comes from
    // buildSocialLinks.
    config.discordInvite = "https://discord";
    const auto site = ui::buildSiteLinks(config);
    ASSERT_EQ(site.size(), 1u);
    EXPECT_EQ(site[0].icon, ui::icon::Globe);
    EXPECT_EQ(site[0].url, "https://site");
    EXPECT_EQ(site[0].label, core::tr("website"));
    const auto social = ui::buildSocialLinks(config);
    ASSERT_EQ(social.size(), 2u);
    EXPECT_EQ(social[0].icon, ui::icon::Discord);
    EXPECT_EQ(social[1].icon, ui::icon::Twitch);
    EXPECT_TRUE(ui::buildSocialLinks(core::LauncherConfig{}).empty());
}

TEST_F(ScreenTextTest, RebuiltOnlyWhenTheLanguageChanges) {
    core::setCurrentLanguage("en");
    core::LauncherConfig config;
    // The variants are listed as b, a and expected in name order. The list is taken from the entry
    // for the running platform, so "mac" must not appear among them.
    config.clients[platform::osConfigKey] = {{"b-variant", "b"}, {"a-variant", "a"}};
    config.clients["OSX"] = {{"mac", "m"}};
    ui::ScreenText text;
    EXPECT_TRUE(ui::refreshScreenText(text, config)) << "the first frame builds everything";
    EXPECT_EQ(text.labels.play, ui::icon::utf8(ui::icon::Play) + "  " + core::tr("play"));
    EXPECT_EQ(text.labels.loading, core::tr("loading"));
    EXPECT_EQ(text.variants, (std::vector<std::string>{"a-variant", "b-variant"}));
    // This has to be a copy, because the next refresh writes the Polish text into the same
    // ScreenText.
    const std::string english = text.labels.updateClient;
    EXPECT_FALSE(ui::refreshScreenText(text, config));

    core::setCurrentLanguage("pl");
    EXPECT_TRUE(ui::refreshScreenText(text, config));
    EXPECT_EQ(text.languageCode, "pl");
    EXPECT_NE(text.labels.updateClient, english);
    EXPECT_EQ(text.labels.updateClient,
              ui::icon::utf8(ui::icon::CloudArrowDown) + "  " + core::tr("updateClient"));
    EXPECT_FALSE(ui::refreshScreenText(text, config));
}

TEST(ScreenText, VersionText) {
    EXPECT_EQ(ui::versionText(), "v1.1.28");
}

// Builds the part of the screen state that the two choosers below are tested with; other fields
// keep their defaults. A playRequest of 0 means that none is pending.
ui::ScreenState state(bool running, bool failed, bool done, int check, int playRequest = 0) {
    ui::ScreenState s;
    s.updaterRunning = running;
    s.progress.failed = failed;
    s.progress.done = done;
    s.checkState = check;
    s.playRequest = playRequest;
    return s;
}

TEST(MainButton, FirstMatchingRowOfTheTable) {
    ui::UiLabels labels;
    labels.play = "P";
    labels.retry = "R";
    labels.updateClient = "U";
    using core::Available;
    using core::NotChecked;
    using core::UpToDate;
    using ui::MainAction;
    struct Case {
        const char* name;
        ui::ScreenState state;
        std::string id;
        // Compared by address, not by text: the chosen button must point into the labels passed
        // in, so those labels have to outlive it.
        const std::string* label;
        ImU32 left;
        bool enabled, pulse;
        MainAction action;
    };
    const ImU32 teal = ui::colour::Accent, orange = ui::colour::UpdateLeft;
    // The rows pin down the precedence: a running update, then a failure, then an available update
    // unless one has just been done, then play. A pending request keeps the RequestPlay action but
    // disables the button, so a second click can't ask again.
    const Case cases[] = {
        {"running beats everything", state(true, true, true, Available), "play", &labels.play, teal,
         false, false, MainAction::None},
        {"failed", state(false, true, true, Available), "retry", &labels.retry, orange, true, false,
         MainAction::Update},
        {"update available", state(false, false, false, Available), "updateClient",
         &labels.updateClient, orange, true, true, MainAction::Update},
        {"done although the check saw an update", state(false, false, true, Available), "play",
         &labels.play, teal, true, false, MainAction::RequestPlay},
        {"up to date", state(false, false, false, UpToDate), "play", &labels.play, teal, true,
         false, MainAction::RequestPlay},
        {"play request pending", state(false, false, false, UpToDate, 2), "play", &labels.play,
         teal, false, false, MainAction::RequestPlay},
        {"start-up request pending", state(false, false, true, NotChecked, 1), "play", &labels.play,
         teal, false, false, MainAction::RequestPlay},
        {"not checked yet", state(false, false, false, NotChecked), "play", &labels.play, teal,
         false, false, MainAction::None},
    };
    for (const Case& c : cases) {
        const ui::MainButton b = ui::chooseMainButton(c.state, labels);
        EXPECT_EQ(b.id, c.id) << c.name;
        EXPECT_EQ(b.label, c.label) << c.name;
        EXPECT_EQ(b.left, c.left) << c.name;
        EXPECT_EQ(b.enabled, c.enabled) << c.name;
        EXPECT_EQ(b.pulse, c.pulse) << c.name;
        EXPECT_EQ(b.action, c.action) << c.name;
    }
}

TEST(StatusBlock, ResultProgressOrNothing) {
    using core::Available;
    using core::NotChecked;
    using core::UpToDate;
    using ui::StatusBlock;
    // A finished or failed update shows its message, even while the check still says Available.
    // Without a result, a running update or an unanswered check shows progress; otherwise the
    // block is hidden.
    EXPECT_EQ(ui::chooseStatusBlock(state(false, true, false, UpToDate)), StatusBlock::Message);
    EXPECT_EQ(ui::chooseStatusBlock(state(false, false, true, Available)), StatusBlock::Message);
    EXPECT_EQ(ui::chooseStatusBlock(state(true, false, false, UpToDate)), StatusBlock::Progress);
    EXPECT_EQ(ui::chooseStatusBlock(state(false, false, false, NotChecked)), StatusBlock::Progress)
        << "no check result yet";
    EXPECT_EQ(ui::chooseStatusBlock(state(false, false, false, UpToDate)), StatusBlock::Hidden);
    EXPECT_EQ(ui::chooseStatusBlock(state(false, false, false, Available)), StatusBlock::Hidden);
}

}  // namespace
