/*
 * Checks the news check from three sides: a document that passes without a word, documents with
 * errors, and one that is accepted with warnings. Each test hands checkNews a text and reads the
 * errors and warnings it returns; there is no shared state and no file is touched. Errors are
 * matched by their first entry, warnings by searching all of them. The good document also goes
 * through core::parseNews, which ties the check to the parser.
 */
#include "tools/publish/news_check.h"

#include <gtest/gtest.h>

#include "core/news.h"

namespace {

using publish::checkNews;

// Gives each of en, pl, pt and es an item, since a language without one draws a warning. The items
// with only a title show that the other fields are optional.
const char* kGood = R"({
  "en": [{"type": "Event", "title": "Winter", "body": "Snow", "ts": "2025-01-10T12:00:00", "link": "https://x"}],
  "pl": [{"title": "Zima"}],
  "pt": [{"title": "Inverno"}],
  "es": [{"title": "Invierno"}]
})";

TEST(NewsCheckTest, ADocumentLaunchersReadWhole) {
    const publish::NewsCheck check = checkNews(kGood);
    EXPECT_TRUE(check.errors.empty());
    EXPECT_TRUE(check.warnings.empty());
    EXPECT_TRUE(core::parseNews(kGood).has_value());
}

TEST(NewsCheckTest, SaysWhereTheDocumentIsWrong) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Lines, columns and items count from 1. In the first case the second line is two spaces and
    // {"title": "a",} so the brace after the stray comma is column 17. In the nesting case the
    // object, the array and the item add three levels to the 63 brackets, 66 in all.
    const std::vector<Case> cases = {
        {"{\"en\": [\n  {\"title\": \"a\",}\n]}", "parse error at line 2, column 17"},
        {"[]", "the document is an array, not an object of languages"},
        {"", "parse error at line 1, column 1"},
        {"{\"en\": [{\"title\": \"a\"}]} // comment", "parse error at line 1, column 26"},
        {R"({"en": "news"})", "language 'en' is a string, not an array of items"},
        {R"({"pl": [{"title": "a"}, 5]})", "language 'pl' item 2 is a number, not an object"},
        {R"({"pl": [{"title": 3}]})", "language 'pl' item 1: \"title\" is a number, not a string"},
        {R"({"pl": [{"title": "a", "body": ["x"]}]})",
         "language 'pl' item 1: \"body\" is an array, not a string"},
        {R"({"pl": [{"body": "no title"}]})", "language 'pl' item 1 has no \"title\""},
        {R"({"pl": [{"title": "a", "ts": "yesterday"}]})",
         "language 'pl' item 1: \"ts\" 'yesterday' is not a time like 2025-03-01T18:30:00"},
        {"{\"pl\": [{\"title\": \"caf\xE9\"}]}", "parse error at line 1"},
        // Launchers refuse a document nested deeper than 64 levels; so does the check.
        {R"({"pl": [{"title": "a", "x": )" + std::string(63, '[') + std::string(63, ']') + "}]}",
         "nested more than 64 levels deep; launchers refuse it"},
    };
    for (const Case& c : cases) {
        const publish::NewsCheck check = checkNews(c.text);
        // Must be an ASSERT: front() on an empty vector is undefined.
        ASSERT_FALSE(check.errors.empty()) << c.text;
        EXPECT_NE(check.errors.front().find(c.error), std::string::npos) << c.text << "\n"
                                                                         << check.errors.front();
    }
}

TEST(NewsCheckTest, WarnsOfWhatLaunchersLeaveOut) {
    std::string many = R"({"en": [)";
    for (int i = 0; i < 12; ++i)
        many += std::string(i ? "," : "") + R"({"title": "t"})";
    // "de" draws two warnings, one for the language and one for the misspelt key, so an unknown
    // language still has its items checked. Leaving out "pl" brings the warning about missing
    // items.
    many += R"(], "de": [{"title": "x", "titel": "y"}]})";
    const publish::NewsCheck check = checkNews(many);
    EXPECT_TRUE(check.errors.empty());
    std::string all;
    for (const std::string& w : check.warnings)
        all += w + "\n";
    for (const char* expected :
         {"language 'en' has 12 items; launchers show the first 10",
          "language 'de' is not one launchers show (en, pl, pt, es)",
          "language 'de' item 1: \"titel\" is not read by launchers",
          "no items in 'pl': launchers in a language without items show none"}) {
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
    }
}

}  // namespace
