/*
 * Checks how the client's locale setting is read from and written into its config text. Two
 * parameterised suites pass literal strings to the parse and rewrite functions, then a fixture
 * runs reading and writing against the file at clientConfigPath(). There a read before the first
 * write has to give an empty string.
 */
#include "core/client_locale.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "tests/support/app_env.h"

namespace {

using testsupport::AppEnvTest;
using testsupport::readFile;
using testsupport::writeFile;

struct ParseCase {
    const char* content;
    const char* code;
};

class ParseClientLocaleTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseClientLocaleTest, FirstLocaleLineDecides) {
    EXPECT_EQ(core::parseClientLocale(GetParam().content), GetParam().code);
}

// The value ends at the next blank: "locale:\tpt  x" skips the tab and gives "pt", without the x.
// A first locale line with a blank value still decides, so the es line after it is not consulted.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseClientLocaleTest,
    ::testing::Values(ParseCase{"locale: es\n", "es"},
                      ParseCase{"a: 1\r\nlocale:\tpt  x\r\n", "pt"},
                      ParseCase{"locale: pl\r\nlocale: es\n", "pl"},
                      ParseCase{"locale:   \t\nlocale: es\n", ""},  // blanks only: no code
                      ParseCase{"  locale: es\n", ""},              // leading blanks: not the key
                      ParseCase{"locale:en", "en"}, ParseCase{"", ""},
                      ParseCase{"graphics: 1\n", ""}));

struct RewriteCase {
    const char* content;
    const char* expected;
};

class RewriteClientLocaleTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteClientLocaleTest, ReplacesEveryLocaleLineAndKeepsTheRest) {
    EXPECT_EQ(core::rewriteClientLocale(GetParam().content, "pl"), GetParam().expected);
}

// The line ending belongs to what is replaced: "locale: en\r\n" becomes "locale: pl\n", while its
// neighbours keep their \r\n. A last locale line without a newline stays without one, but an
// appended line gets its own. An indented key is not a match, so the new line is added after it.
INSTANTIATE_TEST_SUITE_P(
    Files, RewriteClientLocaleTest,
    ::testing::Values(RewriteCase{"", "locale: pl\n"},
                      RewriteCase{"a: 1",
                                  "a: 1\nlocale: pl\n"},  // no final newline: one is added first
                      RewriteCase{"a: 1\n", "a: 1\nlocale: pl\n"},
                      RewriteCase{"a: 1\r\nlocale: en\r\nb: 2\r\n", "a: 1\r\nlocale: pl\nb: 2\r\n"},
                      RewriteCase{"locale: en\nx\nlocale:es", "locale: pl\nx\nlocale: pl"},
                      RewriteCase{" locale: en\n", " locale: en\nlocale: pl\n"}));

class ClientLocaleFileTest : public AppEnvTest {};

TEST_F(ClientLocaleFileTest, WriteCreatesTheClientFolderAndReadFindsIt) {
    EXPECT_EQ(core::readClientLocale(), "");
    core::writeClientLocale("pl");
    EXPECT_EQ(readFile(core::clientConfigPath()), "locale: pl\n");
    EXPECT_EQ(core::readClientLocale(), "pl");
}

TEST_F(ClientLocaleFileTest, UnreadableFileIsLeftAlone) {
    // A folder in the file's place exists but cannot be read as a file.
    std::filesystem::create_directories(core::clientConfigPath() + "/inner");
    core::writeClientLocale("es");
    EXPECT_TRUE(std::filesystem::is_directory(core::clientConfigPath()));
    EXPECT_EQ(core::readClientLocale(), "");
}

}  // namespace
