// The news panel of the running launcher: paging, collapsing across a restart, languages.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/gui/launcher_fixture.h"
#include "tests/gui/screen_map.h"

namespace {

using testsupport::ChildProcess;
using testsupport::waitFor;
using namespace testsupport::screen;

nlohmann::json item(const std::string& type, const std::string& title, int age,
                    const std::string& body = "") {
    nlohmann::json j = {{"title", title},
                        {"body", body.empty() ? "Body of " + title : body},
                        {"ts", testsupport::newsTimeAgo(age * 86400L)}};
    if (!type.empty()) j["type"] = type;
    return j;
}

class NewsPanelGuiTest : public testsupport::LauncherGuiTest {
  protected:
    void SetUp() override {
        LauncherGuiTest::SetUp();
        const testsupport::FileSet release = clientRelease();
        publish(release);
        installClient(release);
        writeConfig();
    }

    // The teal type tag of the item shown, if it has one.
    std::optional<Box> tag() { return findBox(kNewsX + 10, kTagY, 800, kTagH, kTeal, 30); }
    // The page text with the arrows that are drawn at full strength (a disabled one is faded).
    std::optional<Box> pager() {
        return findBox(kPagerCentreX - 80, kPagerY, 160, kPagerH, kMuted, 20);
    }
    // The white age text inside its pill at the right end of the pager row.
    std::optional<Box> age() { return findBox(1080, kPagerY, 160, kPagerH, kWhite, 60); }
    // The header's title, above the panel or, collapsed, on the bottom edge.
    std::optional<Box> heading(int centreY) {
        return findBox(kNewsX + 200, centreY - 12, 440, 24, kWhite, 40);
    }
    // A click on the pager's left (-1) or right (+1) arrow; shown() tells the next item is on
    // screen. Without it the arrow is expected to do nothing.
    bool clickArrow(int direction, const std::function<bool()>& shown = {}) {
        const int x = kPagerCentreX + direction * 46;
        const int y = kPagerY + kPagerH / 2;
        if (shown) return clickUntil(x, y, shown);
        clickWindow(x, y);
        return true;
    }
    bool closeLauncher() {
        return clickUntil(kCloseX, kTitleButtonY, [&] { return launcher_.wait(0).has_value(); });
    }

    ChildProcess launcher_;
};

TEST_F(NewsPanelGuiTest, ThePagerStepsThroughThreeItemsAndStopsAtTheEnds) {
    const std::string body =
        "Every world opens its gates for a weekend of double experience. Quests, hunts and "
        "boss fights all count, and the new sea route to the northern isles is open to every "
        "player from level 50.\n\nSee you in Brevane!";
    updates_.setNews(nlohmann::json{
        {"en",
         {item("Event", "Double experience weekend", 0, body), item("", "Second", 5),
          item("Maintenance of every world", "Third",
               1234)}}}.dump());
    ASSERT_TRUE(startUntilPlay(launcher_));
    ASSERT_TRUE(waitFor(kPatience, [&] { return tag().has_value(); })) << "the first item";
    const Box firstTag = *tag();
    const auto firstPager = pager();
    const auto firstAge = age();
    ASSERT_TRUE(firstPager && firstAge);
    keepScreenshot("news-panel.png");

    clickArrow(-1);
    ASSERT_TRUE(tag());
    EXPECT_EQ(tag()->width, firstTag.width) << "the left arrow does nothing on the first item";

    EXPECT_TRUE(clickArrow(+1, [&] { return !tag(); })) << "the second item has no type";
    const auto middlePager = pager();
    const auto middleAge = age();
    ASSERT_TRUE(middlePager && middleAge);
    EXPECT_LT(middlePager->x, firstPager->x - 20) << "both arrows are enabled in the middle";
    EXPECT_NE(middleAge->x, firstAge->x) << "the age pill follows the item";

    ASSERT_TRUE(clickArrow(+1, [&] { return tag() && tag()->width > firstTag.width + 100; }))
        << "the third item's longer tag";
    const auto lastPager = pager();
    const auto lastAge = age();
    ASSERT_TRUE(lastPager && lastAge);
    EXPECT_LT(lastPager->right(), middlePager->right() - 20) << "the right arrow is disabled";
    EXPECT_NE(lastAge->x, middleAge->x);
    clickArrow(+1);
    ASSERT_TRUE(tag());
    EXPECT_GT(tag()->width, firstTag.width + 100) << "the right arrow does nothing on the last";
    launcher_.stop();
}

TEST_F(NewsPanelGuiTest, CollapsedAndExpandedSurviveARestart) {
    ASSERT_TRUE(startUntilPlay(launcher_));
    ASSERT_TRUE(heading(kNewsHeaderY));
    EXPECT_FALSE(heading(kCollapsedHeaderY));

    EXPECT_TRUE(
        clickUntil(1100, kNewsHeaderY, [&] { return heading(kCollapsedHeaderY).has_value(); }));
    EXPECT_FALSE(heading(kNewsHeaderY)) << "only the header is left, on the bottom edge";
    EXPECT_TRUE(savedSettings().newsCollapsed);
    ASSERT_TRUE(closeLauncher());

    ASSERT_TRUE(startUntilPlay(launcher_));
    EXPECT_TRUE(waitFor(kPatience, [&] { return heading(kCollapsedHeaderY).has_value(); }))
        << "collapsed again after the restart";
    EXPECT_FALSE(heading(kNewsHeaderY));
    EXPECT_TRUE(
        clickUntil(1100, kCollapsedHeaderY, [&] { return heading(kNewsHeaderY).has_value(); }));
    EXPECT_FALSE(savedSettings().newsCollapsed);
    ASSERT_TRUE(closeLauncher());

    ASSERT_TRUE(startUntilPlay(launcher_));
    EXPECT_TRUE(waitFor(kPatience, [&] { return heading(kNewsHeaderY).has_value(); }))
        << "expanded after the next restart";
    launcher_.stop();
}

TEST_F(NewsPanelGuiTest, ALanguageSwitchShowsTheFirstItemOfThatLanguage) {
    updates_.setNews(nlohmann::json{
        {"en", {item("Update", "First", 0), item("", "Second", 1), item("", "Third", 2)}},
        {"pl", {item("Aktualizacja wszystkich serwerów", "Pierwsza", 0), item("", "Druga", 1)}}}
                         .dump());
    ASSERT_TRUE(startUntilPlay(launcher_));
    ASSERT_TRUE(waitFor(kPatience, [&] { return tag().has_value(); }));
    const int englishTag = tag()->width;
    const auto englishHeading = heading(kNewsHeaderY);
    ASSERT_TRUE(englishHeading);
    // The first link's label: "Website", then "Strona".
    const auto firstLink = [&] { return findBox(1000, 62, 240, 24, kMuted, 20); };
    const auto englishLink = firstLink();
    ASSERT_TRUE(englishLink);
    ASSERT_TRUE(clickArrow(+1, [&] { return !tag(); })) << "on the second English item";

    ASSERT_TRUE(chooseLanguage(1));  // Polski
    ASSERT_TRUE(waitFor(kPatience, [&] { return tag() && tag()->width > englishTag + 100; }))
        << "the first Polish item";
    const auto polishPager = pager();
    ASSERT_TRUE(polishPager);
    EXPECT_NE(heading(kNewsHeaderY)->width, englishHeading->width) << "the header's label";
    ASSERT_TRUE(firstLink());
    EXPECT_LT(firstLink()->width, englishLink->width - 5) << "and the other labels follow";
    EXPECT_EQ(savedSettings().language, "pl");

    ASSERT_TRUE(clickArrow(+1, [&] { return !tag(); }));
    ASSERT_TRUE(chooseLanguage(2));  // Português: no news of its own, so the Polish list
    EXPECT_TRUE(waitFor(kPatience, [&] { return tag() && tag()->width > englishTag + 100; }))
        << "the first item again";
    launcher_.stop();
}

// Patch notes of 30 KB scrolled to the end, or 19 KB in one paragraph, once stopped the launcher
// (the GUI library's limit of 65,536 vertices in one draw list), and the news cache brought the
// same news back at every start.
TEST_F(NewsPanelGuiTest, LongBodiesAreDrawnAndScrolledToTheirEnd) {
    // The body region lies between the title and the pager row.
    const auto textIn = [&](int top, int height) {
        return rectHas(kNewsX + 26, top, 640, height, kWhite, 40);
    };
    for (const std::size_t size : {std::size_t{100} << 10, std::size_t{1} << 20}) {
        std::string body;
        for (int i = 0; body.size() < size; ++i) {
            body += "Patch note " + std::to_string(i) +
                    ": the northern isles open, the depot keeps its items and runes cost less.\n";
        }
        // Blank lines, then the last words: at the end only those show, at the bottom.
        body += std::string(16, '\n') + "THE END";
        updates_.setNews(nlohmann::json{{"en", {item("", "Patch notes", 0, body)}}}.dump());
        // Only the news of this round: none cached by the round before.
        std::filesystem::remove(root_.file("appdata/Brevane Games/Brevane Launcher/news.json"));
        ChildProcess launcher;
        ASSERT_TRUE(startUntilPlay(launcher));
        ASSERT_TRUE(waitFor(kPatience, [&] { return textIn(460, 120); })) << size;

        // The wheel, many times over the body: far more than its length.
        testsupport::xdotool("mousemove " + std::to_string(sx(800)) + " " +
                             std::to_string(sy(540)) + " click --repeat " +
                             std::to_string(size / 200 + 200) + " --delay 1 5");
        parkPointer();
        EXPECT_TRUE(waitFor(kPatience, [&] { return !textIn(460, 120) && textIn(610, 36); }))
            << size << ": scrolled to the last words";
        EXPECT_FALSE(launcher.wait(0)) << size << ": the launcher runs on";
        launcher.stop();
    }
}

}  // namespace
