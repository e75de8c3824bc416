/*
 * Tests the table of translated texts and the lookup on top of it. tr picks the text for the
 * current language, which is state shared by the process, and fills its placeholders from the
 * parameters. The fixture restores English after each test, and several tests rely on starting in
 * that language. FillTest exercises the substitution alone, without the table.
 */
#include "core/localisation.h"

#include <set>

#include <gtest/gtest.h>

#include "core/string_table.h"

namespace {

class LocalisationTest : public ::testing::Test {
  protected:
    void TearDown() override { core::setCurrentLanguage("en"); }
};

TEST_F(LocalisationTest, EveryKeyHasATextInEveryLanguage) {
    std::set<std::string> keys;
    for (const core::StringRow& row : core::stringRows()) {
        // insert reports false in second when the key is already in the set, which exposes a
        // repeated row.
        EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key " << row.key;
        for (const char* text : {row.en, row.pl, row.pt, row.es}) {
            EXPECT_NE(std::string(text), "") << row.key;
        }
    }
    // A fixed count, so adding or removing a key means changing this number as well.
    EXPECT_EQ(keys.size(), 66u);
}

TEST_F(LocalisationTest, LookupFollowsTheCurrentLanguage) {
    EXPECT_EQ(core::tr("play"), "Play");
    core::setCurrentLanguage("pl");
    EXPECT_EQ(core::currentLanguage(), "pl");
    EXPECT_EQ(core::tr("play"), "Graj");
    core::setCurrentLanguage("es");
    EXPECT_EQ(core::tr("clearData"), "Borrar Datos");
    core::setCurrentLanguage("pt");
    EXPECT_EQ(core::tr("loading"), "A carregar...");
}

TEST_F(LocalisationTest, UnknownLanguageSelectsEnglishAndUnknownKeyShowsItself) {
    // An unsupported code is not an error: the call falls back to English.
    core::setCurrentLanguage("de");
    EXPECT_EQ(core::currentLanguage(), "en");
    core::setCurrentLanguage("PL");
    EXPECT_EQ(core::currentLanguage(), "en") << "codes are case-sensitive";
    EXPECT_EQ(core::tr("noSuchKey"), "noSuchKey");
    EXPECT_EQ(core::tr("noSuchKey", {{"n", "1"}}), "noSuchKey");
}

TEST_F(LocalisationTest, SupportedLanguagesInDisplayOrder) {
    const auto& langs = core::supportedLanguages();
    // Stops the test on a wrong size, since the lines below index up to 3.
    ASSERT_EQ(langs.size(), 4u);
    EXPECT_EQ(langs[0], (std::pair<std::string, std::string>{"en", "English"}));
    EXPECT_EQ(langs[1].second, "Polski");
    EXPECT_EQ(langs[2].second, "Português");
    EXPECT_EQ(langs[3].second, "Español");
    EXPECT_TRUE(core::isSupportedLanguage("es"));
    EXPECT_FALSE(core::isSupportedLanguage("Es"));
    EXPECT_FALSE(core::isSupportedLanguage(""));
}

TEST_F(LocalisationTest, PlaceholdersInEveryLanguage) {
    EXPECT_EQ(core::tr("downloading", {{"path", "data.zip"}}), "Downloading data.zip");
    core::setCurrentLanguage("pl");
    EXPECT_EQ(core::tr("updateFailedFiles", {{"n", "2"}}),
              "Aktualizacja nieudana - nie pobrano 2 plików. Spróbuj ponownie.");
    core::setCurrentLanguage("es");
    EXPECT_EQ(core::tr("relMin", {{"n", "5"}}), "hace 5 min");
}

struct FillCase {
    const char* text;
    core::TrParams params;
    const char* expected;
};

class FillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillTest, Substitutes) {
    // Parameters are applied one name after another over the whole text. With a = "{b}" and b =
    // "B", "{a}{b}" becomes "{b}{b}" and then "BB". In "{b}{a}" with a = "1" and b = "{a}", the
    // step for a is already over when "{a}" appears, so it stays. Skipping past an inserted value
    // is also what keeps n = "{n}{n}" from expanding without end.
    EXPECT_EQ(core::fillPlaceholders(GetParam().text, GetParam().params), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Placeholders, FillTest,
    ::testing::Values(
        FillCase{"{file} and {file}", {{"file", "x"}}, "x and x"},
        FillCase{"{n}", {}, "{n}"},                            // no parameter: kept
        FillCase{"{a}{b}", {{"a", "{b}"}, {"b", "B"}}, "BB"},  // later names search earlier values
        FillCase{"{b}{a}", {{"a", "1"}, {"b", "{a}"}}, "{a}1"},  // earlier names do not
        FillCase{"{n}", {{"n", "{n}{n}"}}, "{n}{n}"},            // a value is not searched again
        FillCase{"{n", {{"n", "1"}}, "{n"}, FillCase{"", {{"n", "1"}}, ""},
        FillCase{"{}", {{"", "empty"}}, "empty"}));

}  // namespace
