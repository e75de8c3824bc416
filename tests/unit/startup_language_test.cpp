/*
 * Checks how the start-up language is chosen and stored. The launcher's own settings come first,
 * then the locale in the client's config.otml, then the system locale, and English is the last
 * resort. The fixture clears the locale variables so that a test's own files and LANG are the sole
 * sources; the files must be written before settings.load(), and the choice is made on the loaded
 * settings. Two further tests follow the choice back to disk.
 */
#include "core/startup_language.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "core/client_locale.h"
#include "core/localisation.h"
#include "core/user_settings.h"
#include "tests/support/app_env.h"

namespace {

using testsupport::AppEnvTest;
using testsupport::LogTail;
using testsupport::readFile;
using testsupport::writeFile;

// The code is the part before the first separator, in lower case, and an empty part gives "en". It
// is not checked against the languages on offer: "C.UTF-8" gives "c", and refusing that is left to
// the choice itself.
TEST(SystemLanguage, FromLocaleNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"pl_PL.UTF-8", "pl"}, {"pt-BR", "pt"}, {"es-419", "es"}, {"de_DE", "de"},   {"PT", "pt"},
        {"C.UTF-8", "c"},      {"", "en"},      {"_PL", "en"},    {"sr@latin", "sr"}};
    for (const auto& [name, code] : cases) {
        EXPECT_EQ(core::languageFromLocaleName(name), code) << name;
    }
}

// Each case: what the settings, config.otml and the environment hold, and the choice.
struct StartupCase {
    const char* settingsJson;  // nullptr: no launcher.json
    const char* configOtml;    // nullptr: no config.otml
    const char* lang;          // LANG
    const char* expected;
};

class StartupLanguageTest : public AppEnvTest, public ::testing::WithParamInterface<StartupCase> {
  protected:
    void SetUp() override {
        for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            // The value is copied into a string before unsetenv, which may invalidate the pointer
            // from getenv. LC_ALL and LC_MESSAGES go too, because they outrank LANG and would hide
            // the one a case sets.
            if (const char* old = std::getenv(v)) saved_.emplace_back(v, old);
            unsetenv(v);
        }
    }
    void TearDown() override {
        // A LANG that was unset before the test has no entry in saved_, so the loop alone would
        // leave the case's value behind.
        unsetenv("LANG");
        for (const auto& [k, v] : saved_)
            setenv(k.c_str(), v.c_str(), 1);
        // The current language is shared by the whole process and would otherwise leak into later
        // tests.
        core::setCurrentLanguage("en");
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_P(StartupLanguageTest, Order) {
    const StartupCase& c = GetParam();
    if (c.settingsJson) writeFile(core::settingsPath(), c.settingsJson);
    if (c.configOtml) writeFile(core::clientConfigPath(), c.configOtml);
    if (c.lang) setenv("LANG", c.lang, 1);
    core::UserSettings settings;
    settings.load();
    LogTail log;
    EXPECT_EQ(core::chooseStartupLanguage(settings), c.expected);
    EXPECT_EQ(core::currentLanguage(), c.expected);
    EXPECT_EQ(log.count(std::string("[INFO] locale=") + c.expected), 1u);
    // Holds even when no source named a language: the fallback to "en" is recorded as a choice
    // too.
    EXPECT_TRUE(settings.hasLanguage());
}

// An unusable locale in config.otml, blank or "de", passes the choice on to LANG. An unusable
// language in the settings does not: "fr" gives "en" at once, although config.otml says es and
// LANG says pl_PL.
INSTANTIATE_TEST_SUITE_P(
    Sources, StartupLanguageTest,
    ::testing::Values(StartupCase{R"({"language": "pt"})", "locale: es\n", "pl_PL.UTF-8", "pt"},
                      StartupCase{nullptr, "locale: es\n", "pl_PL.UTF-8", "es"},
                      StartupCase{nullptr, "locale:   \n", "pl_PL.UTF-8", "pl"},
                      StartupCase{nullptr, "locale: de\n", "pt_BR.UTF-8", "pt"},
                      StartupCase{nullptr, nullptr, "de_DE.UTF-8", "en"},
                      StartupCase{nullptr, nullptr, nullptr, "en"},
                      StartupCase{R"({"language": "fr"})", "locale: es\n", "pl_PL", "en"}));

TEST_F(StartupLanguageTest, FirstChoiceIsSavedInBothFiles) {
    setenv("LANG", "pl_PL.UTF-8", 1);
    core::UserSettings settings;
    settings.load();
    core::chooseStartupLanguage(settings);
    EXPECT_EQ(readFile(core::clientConfigPath()), "locale: pl\n");
    // A second object reads the file again, which proves that the choice reached the disk and not
    // just the first object.
    core::UserSettings reloaded;
    reloaded.load();
    EXPECT_EQ(reloaded.language(), "pl");
}

TEST_F(StartupLanguageTest, SavedChoiceTouchesNeitherFile) {
    writeFile(core::settingsPath(), R"({"language": "es"})");
    writeFile(core::clientConfigPath(), "locale: pt\n");
    core::UserSettings settings;
    settings.load();
    core::chooseStartupLanguage(settings);
    // The files disagree on purpose, es against pt, and are compared as whole text: a saved choice
    // is not copied into config.otml.
    EXPECT_EQ(readFile(core::settingsPath()), R"({"language": "es"})");
    EXPECT_EQ(readFile(core::clientConfigPath()), "locale: pt\n");
}

}  // namespace
