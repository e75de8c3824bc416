/*
 * Checks how user settings move between memory and the JSON file at core::settingsPath(). Tests
 * either plant text in that file or start without one, load a UserSettings object, then look at
 * its getters, at the bytes on disk, or at a second object that loads what the first one saved.
 * They count on the fixture for a path where no earlier settings file lies. Tests that call
 * setters call load() first, so a save carries on from the loaded state.
 */
#include "core/user_settings.h"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/paths.h"
#include "tests/support/app_env.h"

namespace {

using testsupport::AppEnvTest;
using testsupport::readFile;
using testsupport::writeFile;

class UserSettingsTest : public AppEnvTest {};

TEST_F(UserSettingsTest, FirstStartHasDefaultsAndWritesNothing) {
    core::UserSettings s;
    s.load();
    EXPECT_FALSE(s.hasLanguage());
    EXPECT_EQ(s.language(), "");
    EXPECT_TRUE(s.effectiveHideToTray());
    EXPECT_EQ(s.selectedClient(), "64-bit OpenGL");
    EXPECT_FALSE(s.autoPlay());
    EXPECT_TRUE(s.closeOnLaunch());
    EXPECT_FALSE(s.newsCollapsed());
    // Loading must stay free of side effects: the defaults live in memory and no file appears for
    // them.
    EXPECT_FALSE(std::filesystem::exists(core::settingsPath()));
}

TEST_F(UserSettingsTest, KeysOfTheWrongTypeKeepTheirDefaultsOthersLoad) {
    // Three values have the wrong type, among them the number 1, which must not pass for true. The
    // two real booleans are false against a default of true, so they show that a bad neighbour
    // does not stop a good key from loading.
    writeFile(core::settingsPath(), R"({"autoPlay": "yes", "closeOnLaunch": false,
        "selectedClient": 7, "language": "", "newsCollapsed": 1, "hideToTrayOnClose": false})");
    core::UserSettings s;
    s.load();
    EXPECT_FALSE(s.autoPlay());
    EXPECT_FALSE(s.closeOnLaunch());
    EXPECT_EQ(s.selectedClient(), "64-bit OpenGL");
    EXPECT_TRUE(s.hasLanguage()) << "an empty string is a valid language value";
    EXPECT_EQ(s.language(), "");
    EXPECT_FALSE(s.newsCollapsed());
    EXPECT_FALSE(s.effectiveHideToTray());
}

TEST_F(UserSettingsTest, NonObjectFilesAreIgnoredAndNotRewritten) {
    // In turn: valid JSON that is an array, broken JSON, valid JSON that is a string, and an empty
    // file. The text must survive load() byte for byte.
    for (const char* text : {"[true, false]", "not json", "\"text\"", ""}) {
        writeFile(core::settingsPath(), text);
        core::UserSettings s;
        s.load();
        EXPECT_TRUE(s.closeOnLaunch()) << text;
        EXPECT_FALSE(s.hasLanguage()) << text;
        EXPECT_EQ(readFile(core::settingsPath()), text);
    }
}

TEST_F(UserSettingsTest, AutoPlayImpliesHideToTrayWithoutChangingTheStoredValue) {
    core::UserSettings s;
    s.load();
    s.setHideToTrayOnClose(false);
    EXPECT_FALSE(s.effectiveHideToTray());
    s.setAutoPlay(true);
    // The stored value is still false here and autoPlay alone makes the result true. Once autoPlay
    // is off again, the stored false shows through.
    EXPECT_TRUE(s.effectiveHideToTray());
    s.setAutoPlay(false);
    EXPECT_FALSE(s.effectiveHideToTray());
}

TEST_F(UserSettingsTest, EverySetterSavesTheWholeFileInAlphabeticalKeyOrder) {
    writeFile(core::settingsPath(), R"({"autoPlay": true, "unknown": 1})");
    core::UserSettings s;
    s.load();
    s.setNewsCollapsed(true);
    // Only autoPlay comes from the planted file; the rest are defaults plus the new value. The
    // unknown key is dropped, and language is left out because it was never set.
    EXPECT_EQ(readFile(core::settingsPath()),
              "{\n"
              "  \"autoPlay\": true,\n"
              "  \"closeOnLaunch\": true,\n"
              "  \"hideToTrayOnClose\": true,\n"
              "  \"newsCollapsed\": true,\n"
              "  \"selectedClient\": \"64-bit OpenGL\"\n"
              "}");
    s.setLanguage("pl");
    s.setSelectedClient("64-bit");
    s.setCloseOnLaunch(false);
    core::UserSettings reloaded;
    reloaded.load();
    EXPECT_EQ(reloaded.language(), "pl");
    EXPECT_EQ(reloaded.selectedClient(), "64-bit");
    EXPECT_FALSE(reloaded.closeOnLaunch());
    EXPECT_TRUE(reloaded.autoPlay());
    const auto doc = nlohmann::json::parse(readFile(core::settingsPath()));
    std::vector<std::string> keys;
    for (const auto& item : doc.items())
        keys.push_back(item.key());
    // Setting language adds it to the five keys of the text compared above.
    EXPECT_EQ(keys, (std::vector<std::string>{"autoPlay", "closeOnLaunch", "hideToTrayOnClose",
                                              "language", "newsCollapsed", "selectedClient"}));
}

TEST_F(UserSettingsTest, ConcurrentSettersLeaveAValidFileWithTheLastValues) {
    core::UserSettings s;
    s.load();
    std::thread a([&] {
        // The last round has i = 49, so this thread ends on true and the other on false. Each
        // setting has one writer, which makes the final values certain however the saves
        // interleave.
        for (int i = 0; i < 50; ++i)
            s.setAutoPlay(i % 2 == 1);
    });
    std::thread b([&] {
        for (int i = 0; i < 50; ++i)
            s.setNewsCollapsed(i % 2 == 0);
    });
    a.join();
    b.join();
    core::UserSettings reloaded;
    reloaded.load();
    EXPECT_TRUE(reloaded.autoPlay());
    EXPECT_FALSE(reloaded.newsCollapsed());
}

}  // namespace
