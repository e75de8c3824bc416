// The settings menu and the confirmation dialogs, driven frame by frame with a real controller.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "core/app_controller.h"
#include "core/localisation.h"
#include "core/user_settings.h"
#include "platform/autostart.h"
#ifndef _WIN32
#include "platform/linux/autostart.h"
#endif
#include "tests/support/child_process.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/ui_fixture.h"
#include "ui/confirm_dialog.h"
#include "ui/draw.h"
#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/screen_text.h"
#include "ui/settings_menu.h"

namespace {

namespace fs = std::filesystem;
using testsupport::UiContext;

// The settings button of a 1280 x 720 window at scale 1.
const ImVec2 kGearPos(330, 632);
const ImVec2 kGearSize(60, 60);
// The middle of the button: 330 + 60 / 2 = 360 across and 632 + 60 / 2 = 662 down.
const ImVec2 kGearCentre(360, 662);

// The menu's items from the top; separators are not items.
enum Row {
    // The values index rows_, which open() fills from the top of the menu down, so their order has
    // to match the order on screen.
    Language,
    LaunchAtLogin,
    AutoPlay,
    CloseOnLaunch,
    HideToTray,
    ShowInFolder,
    CheckUpdates,
    Repair,
    ClearData,
    RowCount
};

// Reads the file afresh at each call, so a test compares what reached the disk and not the
// controller's values in memory.
core::SettingsValues savedSettings() {
    std::string text;
    core::readTextFile(core::settingsPath(), text);
    return core::parseSettings(text);
}

// The text of a row: its white or red vertices at any alpha.
std::vector<ImDrawVert> rowText(ImGuiWindow* popup, const UiContext::Row& row) {
    std::vector<ImDrawVert> out;
    for (const ImDrawVert& v : popup->DrawList->VtxBuffer) {
        // The top byte of a packed colour is its alpha. Masking it off lets the faded text of a
        // disabled row match as well.
        const ImU32 rgb = v.col & 0x00FFFFFF;
        const bool text =
            rgb == (ui::colour::White & 0x00FFFFFF) || rgb == (ui::colour::Danger & 0x00FFFFFF);
        // Alpha of 0x20 or less is dropped, so a faint white fill does not pass for text. The top
        // edge belongs to the row and the bottom edge does not, so a vertex on a shared edge
        // counts for one row.
        if (text && (v.col >> 24) > 0x20 && v.pos.y >= row.top && v.pos.y < row.bottom) {
            out.push_back(v);
        }
    }
    return out;
}

// The tick is drawn at the right end of a row, past every label.
float tickArea(ImGuiWindow* popup) {
    // Measured from the right: 12 of window padding and 1.2 font sizes for the mark. With a font
    // of 20 the area starts 36 pixels before the right edge.
    return popup->Pos.x + popup->Size.x - 12 - ImGui::GetFontSize() * 1.2f;
}

// One text vertex inside the tick's area is enough, which is why labels have to end before it.
bool ticked(ImGuiWindow* popup, const UiContext::Row& row) {
    for (const ImDrawVert& v : rowText(popup, row)) {
        if (v.pos.x > tickArea(popup)) return true;
    }
    return false;
}

// The width of a row's label as drawn.
float labelWidth(ImGuiWindow* popup, const UiContext::Row& row) {
    // The limits start the wrong way round so that the first vertex sets both. A row without label
    // text gives a huge negative width, which no comparison with a real width accepts.
    float left = FLT_MAX, right = -FLT_MAX;
    for (const ImDrawVert& v : rowText(popup, row)) {
        // Leaves out the tick, so a ticked row measures the same as an unticked one.
        if (v.pos.x > tickArea(popup)) continue;
        left = std::min(left, v.pos.x);
        right = std::max(right, v.pos.x);
    }
    return right - left;
}

// Full-strength text: the item is drawn enabled.
bool drawnEnabled(ImGuiWindow* popup, const UiContext::Row& row) {
    // A single faded vertex makes the row count as disabled. A row without text does too, so a
    // missing label cannot pass for an enabled item.
    const auto text = rowText(popup, row);
    for (const ImDrawVert& v : text) {
        if ((v.col >> 24) != 0xFF) return false;
    }
    return !text.empty();
}

// Boots a controller against the test server, with the settings file set to English and the
// configuration folder in a temporary place. A test calls open(), which fills popup_ and rows_,
// and then choose(), which clicks where open() found the row. Choosing an enabled item closes the
// menu, so open() is needed again before the next look at it. The menu exists only while it is
// drawn, so menu() is the body of each simulated frame.
class SettingsMenuTest : public testsupport::HttpsServerTest {
  protected:
    SettingsMenuTest() {
        // The members are built before this body runs, so XDG_CONFIG_HOME already points into the
        // temporary folder here.
        core::writeFileAtomic(core::settingsPath(), R"({"language": "en"})");
        // The requests outlive a single call and are shared by the tests, so one left set by an
        // earlier test is dropped.
        ui::confirmRequests() = {};
    }
    // The current language is not part of the fixture. One test switches it to Polish, and without
    // this the next tests would start with it.
    ~SettingsMenuTest() override { core::setCurrentLanguage("en"); }

    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so the tests can count on a booted
        // controller.
        ASSERT_TRUE(controller_.boot(testsupport::testLauncherConfig(server_.url())));
        labels_ = ui::buildLabels();
    }

    void menu() { ui::drawSettingsMenu(kGearPos, kGearSize, controller_, labels_, trayOk_); }
    void frame() {
        ui_.frame([&] { menu(); });
    }

    void close() {
        // The menu is still drawn during this click, so that ImGui can see it land outside the
        // popup and close it.
        ui_.click(ImVec2(900, 200), [&] { menu(); });
    }

    // Opens the menu and finds its items; false when it did not show the expected rows.
    bool open() {
        // Starting from a closed menu makes each call a real opening. The start-with-system test
        // depends on this to have the system's state read again.
        if (testsupport::openPopup() != nullptr) close();
        ui_.click(kGearCentre, [&] { menu(); });
        frame();  // placed on its second frame
        popup_ = testsupport::openPopup();
        if (popup_ == nullptr) return false;
        // The line runs left of the submenu arrow, through every label.
        rows_ = ui_.rowsUnder(popup_->Pos.x + 40, popup_->Pos.y, popup_->Pos.y + popup_->Size.y,
                              [&] { menu(); });
        // Besides the number of rows this checks that the scan has left the same popup open, so
        // the positions in rows_ can be clicked.
        return rows_.size() == RowCount && testsupport::openPopup() == popup_;
    }

    void choose(Row row) {
        // Whether the row is enabled is not checked: tests also click disabled rows to see that
        // nothing comes of it.
        ui_.click(ImVec2(popup_->Pos.x + 40, rows_[row].centre()), [&] { menu(); });
    }

    UiContext ui_;
    core::AppController controller_;
    ui::UiLabels labels_;
    // Passed on at each frame, so a test sets it before open() to act out a desktop without a
    // tray.
    bool trayOk_ = true;
    // The window belongs to ImGui; open() looks it up anew each time.
    ImGuiWindow* popup_ = nullptr;
    std::vector<UiContext::Row> rows_;
    // Has to stand before configHome_: members are built in the order of declaration, and
    // configHome_ reads config_.path(). They end in reverse, so the variable is let go before the
    // folder.
    testsupport::TempDir config_;
    testsupport::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
};

TEST_F(SettingsMenuTest, TheGearOpensTheMenuWithItsOwnStyle) {
    // A copy, not a reference, since it has to keep the values from before the menu pushed its
    // own.
    const ImGuiStyle before = ImGui::GetStyle();
    frame();
    EXPECT_EQ(testsupport::openPopup(), nullptr);
    ASSERT_TRUE(open());
    EXPECT_FLOAT_EQ(popup_->WindowPadding.x, 12);
    EXPECT_FLOAT_EQ(popup_->WindowPadding.y, 12);
    EXPECT_FLOAT_EQ(popup_->WindowRounding, 10);
    // These two rows are neighbours without a separator, so their distance is one line and one
    // gap: 22 for a font of 16.
    EXPECT_FLOAT_EQ(rows_[AutoPlay].top - rows_[LaunchAtLogin].top, ImGui::GetFontSize() + 6)
        << "rows 6 apart";
    const ImGuiStyle& after = ImGui::GetStyle();
    // Each style value the menu pushes has to be popped again, or it would leak into whatever is
    // drawn next.
    EXPECT_EQ(GImGui->StyleVarStack.Size, 0);
    EXPECT_FLOAT_EQ(after.WindowPadding.x, before.WindowPadding.x);
    EXPECT_FLOAT_EQ(after.ItemSpacing.y, before.ItemSpacing.y);
    EXPECT_FLOAT_EQ(after.FramePadding.y, before.FramePadding.y);
    EXPECT_FLOAT_EQ(after.PopupRounding, before.PopupRounding);

    close();
    EXPECT_EQ(testsupport::openPopup(), nullptr) << "a click elsewhere closes it";
}

TEST_F(SettingsMenuTest, TheLanguageSubmenuListsTheNativeNames) {
    ASSERT_TRUE(open());
    ui_.mouse(ImVec2(popup_->Pos.x + 40, rows_[Language].centre()), false);
    // The hover has to open the submenu, and like the menu itself a new popup needs more than one
    // frame to be placed.
    for (int i = 0; i < 3; ++i)
        frame();
    // Level 1 is the popup opened from within the menu at level 0.
    ImGuiWindow* sub = testsupport::openPopup(1);
    ASSERT_NE(sub, nullptr) << "hovering the language item opens its submenu";
    const float x = sub->Pos.x + 20;
    const auto langs = ui_.rowsUnder(x, sub->Pos.y, sub->Pos.y + sub->Size.y, [&] { menu(); });
    const auto& supported = core::supportedLanguages();
    ASSERT_EQ(langs.size(), supported.size());
    for (std::size_t i = 0; i < langs.size(); ++i) {
        // The fixture saved English, so that entry has the tick and the others must not.
        EXPECT_EQ(ticked(sub, langs[i]), supported[i].first == "en") << supported[i].second;
        // The drawn width runs from the first to the last glyph vertex and need not equal the
        // measured one exactly, hence the 3 pixels of room.
        EXPECT_NEAR(labelWidth(sub, langs[i]),
                    ui::measureText(ImGui::GetFont(), supported[i].second).x, 3.0f)
            << supported[i].second << " is shown by its own name";
    }

    // Polish is the second entry.
    ui_.mouse(ImVec2(popup_->Pos.x + 40, rows_[Language].centre()), false);
    frame();
    ui_.click(ImVec2(x, langs[1].centre()), [&] { menu(); });
    // The choice has to take effect in the running program and reach the file, so both are
    // checked.
    EXPECT_EQ(core::currentLanguage(), "pl");
    EXPECT_EQ(savedSettings().language, "pl");
    EXPECT_EQ(testsupport::openPopup(), nullptr) << "a choice closes the menu";
}

TEST_F(SettingsMenuTest, EachToggleIsSavedAtOnce) {
    struct Case {
        Row row;
        // A pointer to member lets one loop read a different flag of the settings for each row.
        bool core::SettingsValues::*saved;
    };
    for (const Case c : {Case{AutoPlay, &core::SettingsValues::autoPlay},
                         Case{CloseOnLaunch, &core::SettingsValues::closeOnLaunch},
                         Case{HideToTray, &core::SettingsValues::hideToTrayOnClose}}) {
        const bool before = savedSettings().*c.saved;
        ASSERT_TRUE(open()) << c.row;
        choose(c.row);
        EXPECT_EQ(savedSettings().*c.saved, !before) << c.row;
        ASSERT_TRUE(open()) << c.row;
        EXPECT_EQ(ticked(popup_, rows_[c.row]), !before) << c.row;
        // The second click puts the saved value back. The order of the cases needs this: with
        // auto-play left on, the hide-to-tray row would be disabled.
        choose(c.row);
        EXPECT_EQ(savedSettings().*c.saved, before) << c.row;
    }
}

TEST_F(SettingsMenuTest, HideToTrayFollowsAutoPlayAndTheTray) {
    struct Case {
        // The first three are the state set up, the two below are what the row has to show for it.
        bool autoPlay, hideToTray, trayOk;
        bool ticked, enabled;
    };
    const Case cases[] = {
        {false, false, true, false, true},
        {false, true, true, true, true},
        {true, false, true, true, false},   // auto-play always hides to the tray
        {false, true, false, true, false},  // no tray to hide in
    };
    for (const Case& c : cases) {
        controller_.settings().setAutoPlay(c.autoPlay);
        controller_.settings().setHideToTrayOnClose(c.hideToTray);
        trayOk_ = c.trayOk;
        ASSERT_TRUE(open());
        // Names the failing case by its inputs: auto-play on, hide-to-tray off and a working tray
        // give "101".
        const std::string name =
            std::to_string(c.autoPlay) + std::to_string(c.hideToTray) + std::to_string(c.trayOk);
        EXPECT_EQ(ticked(popup_, rows_[HideToTray]), c.ticked) << name;
        EXPECT_EQ(rows_[HideToTray].disabled, !c.enabled) << name;
        EXPECT_EQ(drawnEnabled(popup_, rows_[HideToTray]), c.enabled) << name;
        choose(HideToTray);
        // A click flips an enabled row and leaves a disabled one alone. The first case goes from
        // false to true, the third stays true.
        EXPECT_EQ(controller_.settings().effectiveHideToTray(), c.enabled ? !c.ticked : c.ticked)
            << name;
    }
}

TEST_F(SettingsMenuTest, TurningAutoPlayOffReleasesHideToTrayInTheSameFrame) {
    controller_.settings().setHideToTrayOnClose(false);
    controller_.settings().setAutoPlay(true);
    ASSERT_TRUE(open());
    // The saved choice is off, so this tick comes from auto-play alone.
    ASSERT_TRUE(rows_[HideToTray].disabled);
    ASSERT_TRUE(ticked(popup_, rows_[HideToTray]));

    // The frame of the click is the last one the menu is drawn in.
    const ImVec2 at(popup_->Pos.x + 40, rows_[AutoPlay].centre());
    // The click is spelled out frame by frame so that the test stops right after the release,
    // while the popup's draw list still holds that last picture.
    ui_.mouse(at, false);
    frame();
    ui_.mouse(at, true);
    frame();
    // The item acts on the release. Hide-to-tray is drawn further down in the same frame, so it
    // has to use the new auto-play value and not one read before the rows were drawn.
    ui_.mouse(at, false);
    frame();
    EXPECT_FALSE(controller_.settings().autoPlay());
    EXPECT_TRUE(drawnEnabled(popup_, rows_[HideToTray]));
    EXPECT_FALSE(ticked(popup_, rows_[HideToTray])) << "the saved choice shows again";
}

TEST_F(SettingsMenuTest, StartWithSystemReadsTheSystemWhenTheMenuOpens) {
#ifndef _WIN32
    const std::string entry = platform::autostartEntryPath();
    // Finding the folder at position 0 means the path starts with it. This guards the user's own
    // autostart entry: the test stops before writing if the path lies elsewhere.
    ASSERT_EQ(entry.rfind(config_.path(), 0), 0u);
#endif
    // Another program changes the system's record behind the launcher's back.
    const std::string exe = "/opt/brevane/brevane-launcher";
    // Goes straight to the platform layer, so neither the menu nor the controller hears of the
    // change.
    ASSERT_TRUE(platform::detail::setLaunchAtLoginFor(exe, true));
    ASSERT_TRUE(open());
    EXPECT_TRUE(ticked(popup_, rows_[LaunchAtLogin])) << "changed outside the launcher";

    ASSERT_TRUE(platform::detail::setLaunchAtLoginFor(exe, false));
    // The menu stays open over this frame, so the tick must still show the state from its opening.
    frame();
    EXPECT_TRUE(ticked(popup_, rows_[LaunchAtLogin]))
        << "read when the menu opens, not every frame";
    // Closes and reopens the menu, which reads the system again.
    ASSERT_TRUE(open());
    EXPECT_FALSE(ticked(popup_, rows_[LaunchAtLogin]));

    choose(LaunchAtLogin);
    EXPECT_TRUE(platform::isLaunchAtLoginEnabled());
#ifndef _WIN32
    std::string text;
    ASSERT_TRUE(core::readTextFile(entry, text));
    // The entry has to pass this argument on to the program it starts.
    EXPECT_NE(text.find("--autostart"), std::string::npos);
#endif
    ASSERT_TRUE(open());
    EXPECT_TRUE(ticked(popup_, rows_[LaunchAtLogin]));
    choose(LaunchAtLogin);
    EXPECT_FALSE(platform::isLaunchAtLoginEnabled());
    ASSERT_TRUE(open());
    EXPECT_FALSE(ticked(popup_, rows_[LaunchAtLogin]));
}

#ifndef _WIN32
TEST_F(SettingsMenuTest, AFailedStartWithSystemChangeShowsTheRealState) {
    // The configuration folder is a file: the entry cannot be written.
    const std::string blocked = config_.file("not-a-folder");
    core::writeFileAtomic(blocked, "x");
    // Covers the fixture's value for this test only. Being a local it ends before the fixture's
    // members do, so the two are undone in the right order.
    testsupport::ScopedEnv configHome("XDG_CONFIG_HOME", blocked);
    ASSERT_TRUE(open());
    ASSERT_FALSE(ticked(popup_, rows_[LaunchAtLogin]));
    testsupport::LogTail log;
    choose(LaunchAtLogin);
    // The text stops before the error number, which depends on the system.
    EXPECT_EQ(log.count("WARN] setLaunchAtLogin failed (err="), 1u);
    ASSERT_TRUE(open());
    // The tick must follow the system and not the wish: nothing was written, so it stays off.
    EXPECT_FALSE(ticked(popup_, rows_[LaunchAtLogin]));
}
#endif

TEST_F(SettingsMenuTest, TheCommandsActAndWhileAnUpdateRunsOnlyTheFolderStaysAvailable) {
    // The update holds at its first request until the test lets it go on.
    std::atomic<bool> release{false};
    // The flag is atomic because the handler waits on it while the test's own thread sets it. The
    // 404 then lets the pass come to an end.
    server_.handle("/launcher/client-data.json", [&release](const testsupport::ServedRequest&) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        testsupport::Reply r;
        r.status = 404;
        return r;
    });

    ASSERT_TRUE(open());
    for (int row = 0; row < RowCount; ++row)
        EXPECT_FALSE(rows_[row].disabled) << row;
    choose(CheckUpdates);
    // Unlike repair and clear data, this command starts at once without a dialog.
    EXPECT_TRUE(controller_.updaterRunning()) << "check for updates runs a normal pass";

    ASSERT_TRUE(open());
    for (int row = 0; row < RowCount; ++row) {
        // These three would start or disturb an update. The rest only change settings or open a
        // folder and stay enabled.
        const bool unavailable = row == CheckUpdates || row == Repair || row == ClearData;
        EXPECT_EQ(rows_[row].disabled, unavailable) << row;
        EXPECT_EQ(drawnEnabled(popup_, rows_[row]), !unavailable) << row;
    }
    // Clicks the disabled row, which must not leave a request that would open the dialog later.
    choose(Repair);
    EXPECT_FALSE(ui::confirmRequests().repair);

    release = true;
    // The updater has to be idle before the menu is opened again, or the rows would still be
    // disabled.
    ASSERT_TRUE(testsupport::waitFor(30000, [&] { return !controller_.updaterRunning(); }));
    ASSERT_TRUE(open());
    choose(Repair);
    EXPECT_TRUE(ui::confirmRequests().repair) << "repair asks first";
    // Choosing the item only sets the request; no work starts until the dialog is accepted.
    EXPECT_FALSE(controller_.updaterRunning());
    ASSERT_TRUE(open());
    choose(ClearData);
    EXPECT_TRUE(ui::confirmRequests().clearData);
    EXPECT_FALSE(controller_.updaterRunning());
}

// The dialog of the tests below, at scale 1 on a 1280 x 720 display.
class ConfirmDialogTest : public testing::Test {
  protected:
    void dialog() {
        // The dialog clears requested_ when it takes the request. Accepting is counted rather than
        // flagged, so a callback that runs twice would show.
        ui::drawConfirmDialog("##repairConfirm", requested_, "Repair Client",
                              "Game files will be downloaded again.", "Accept", "Cancel", busy_,
                              [this] { ++accepted_; });
    }
    void frame() {
        ui_.frame([&] { dialog(); });
    }

    ImGuiWindow* modal() { return testsupport::openPopup(); }

    // Clicks the dialog's button with this label.
    void press(const char* label) {
        ImGuiWindow* w = modal();
        ASSERT_NE(w, nullptr);
        // ImGui builds an item's ID by hashing its label with the window's ID as the seed, so the
        // same hash picks the button out of the rows found.
        const ImGuiID id = ImHashStr(label, 0, w->ID);
        // The buttons stand side by side, so the scan line depends on the label: 40 from the left
        // for Cancel, 150 for Accept. A button with another label needs a column of its own.
        const auto rows = ui_.rowsUnder(w->Pos.x + (label[0] == 'C' ? 40 : 150), w->Pos.y,
                                        w->Pos.y + w->Size.y, [&] { dialog(); });
        for (const auto& row : rows) {
            if (row.id != id) continue;
            ui_.click(ImVec2(w->Pos.x + (label[0] == 'C' ? 40 : 150), row.centre()),
                      [&] { dialog(); });
            return;
        }
        // Reached when the label matches no item under the line. The failure is not fatal, so the
        // calling test goes on.
        ADD_FAILURE() << "no button " << label;
    }

    UiContext ui_;
    bool requested_ = false;
    bool busy_ = false;
    int accepted_ = 0;
};

TEST_F(ConfirmDialogTest, OpensOnlyWhenAskedCentredWithARedTitle) {
    frame();
    EXPECT_EQ(modal(), nullptr);
    requested_ = true;
    frame();
    EXPECT_FALSE(requested_) << "the request is taken";
    frame();
    frame();
    ImGuiWindow* w = modal();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_Modal);
    // The middle of the display: 1280 / 2 = 640 here and 720 / 2 = 360 below, within a pixel for
    // rounding.
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 640, 1);
    EXPECT_NEAR(w->Pos.y + w->Size.y / 2, 360, 1);
    EXPECT_FLOAT_EQ(w->WindowPadding.x, 18);
    EXPECT_FLOAT_EQ(w->WindowRounding, 10);
    // Padding on both sides and the widest body, with one pixel for rounding: 36 + 320 + 1 = 357.
    EXPECT_LE(w->Size.x, 18 * 2 + 320 + 1) << "the body wraps at 320";
    int red = 0;
    // Counts red vertices in the title's line alone, from the top edge through the padding of 18
    // and one heading line, so red further down would not help.
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        red += v.col == ui::colour::Danger && v.pos.y < w->Pos.y + 18 + ui::FontHeading->FontSize;
    EXPECT_GT(red, 0) << "the title is red";
    EXPECT_EQ(GImGui->StyleVarStack.Size, 0);
}

TEST_F(ConfirmDialogTest, CancelDoesNothingAcceptActsAndBothClose) {
    requested_ = true;
    frame();
    frame();
    press("Cancel");
    frame();
    EXPECT_EQ(modal(), nullptr);
    // Cancel closes the dialog without calling back, so the Accept below has to bring the count to
    // exactly 1.
    EXPECT_EQ(accepted_, 0);

    requested_ = true;
    frame();
    frame();
    press("Accept");
    frame();
    EXPECT_EQ(modal(), nullptr);
    EXPECT_EQ(accepted_, 1);
}

TEST_F(ConfirmDialogTest, AcceptWaitsWhileBusy) {
    busy_ = true;
    requested_ = true;
    frame();
    frame();
    // The button can still be found and clicked while busy; the click just has no effect.
    press("Accept");
    frame();
    EXPECT_NE(modal(), nullptr) << "a request while busy still opens the dialog";
    EXPECT_EQ(accepted_, 0);
    busy_ = false;
    // No new request is made: the dialog that stayed open works as soon as busy_ is false.
    press("Accept");
    EXPECT_EQ(accepted_, 1);
}

TEST_F(SettingsMenuTest, EachCommandOpensItsOwnDialog) {
    for (const bool repair : {true, false}) {
        // Exactly one request is set in each turn. The first turn leaves its dialog open, so the
        // second also shows that a new request takes its place.
        ui::confirmRequests().repair = repair;
        ui::confirmRequests().clearData = !repair;
        ui_.frame([&] { ui::drawConfirmDialogs(controller_, labels_); });
        ImGuiWindow* w = testsupport::openPopup();
        ASSERT_NE(w, nullptr);
        // The window's name contains the ID text after ##, which tells the two dialogs apart
        // whatever the language of the title.
        EXPECT_NE(std::string(w->Name).find(repair ? "##repairConfirm" : "##clearDataConfirm"),
                  std::string::npos)
            << w->Name;
        EXPECT_FALSE(ui::confirmRequests().repair || ui::confirmRequests().clearData);
    }
}

}  // namespace
