// Server text on its way into the log and onto a terminal.
#include "core/safe_text.h"

#include <string>

#include <gtest/gtest.h>

#include "core/news.h"
#include "tests/support/app_env.h"

namespace {

using namespace std::string_literals;

TEST(EscapeControls, ControlsAndBrokenUtf8BecomeVisibleEscapes) {
    struct Case {
        std::string in;
        bool keepLineBreaks;
        std::string out;
    };
    const Case cases[] = {
        {"plain text, ąę and 😀", false, "plain text, ąę and 😀"},
        {"two\nlines\r\tand a tab", false, "two\\x0alines\\x0d\\x09and a tab"},
        {"two\nlines\r\tand a tab", true, "two\nlines\\x0d\tand a tab"},
        {"\x1b]0;owned\x07title", true, "\\x1b]0;owned\\x07title"},
        {"bell\x7f and nul"s + '\0', true, "bell\\x7f and nul\\x00"},
        // C1 controls, U+009B being CSI, in their UTF-8 form.
        {"a\xC2\x9B"
         "2Jb\xC2\xA0",
         true, "a\\xc2\\x9b2Jb\xC2\xA0"},
        // A lone CSI byte, a cut sequence, an overlong slash and a surrogate.
        {"\x9b"
         "c \xE2\x82 \xC0\xAF \xED\xA0\x80",
         true, "\\x9bc \\xe2\\x82 \\xc0\\xaf \\xed\\xa0\\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::escapeControls(c.in, c.keepLineBreaks), c.out) << c.out;
    }
}

TEST(LogText, CutsAfterWholeCharactersAndSaysHowLongTheOriginalWas) {
    EXPECT_EQ(core::logText("short"), "short");
    EXPECT_EQ(core::logText("line\nforged"), "line\\x0aforged");

    const std::string huge(8 * 1024 * 1024, 'x');
    EXPECT_EQ(core::logText(huge, 10), "xxxxxxxxxx... (8388608 bytes)");

    // Never half a letter, never half an escape.
    EXPECT_EQ(core::logText("ąąąąą", 5), "ąą... (10 bytes)");
    EXPECT_EQ(core::logText("ab\n\n\n", 7), "ab\\x0a... (5 bytes)");
    EXPECT_EQ(core::logText("ab\n\n\n", 6), "ab\\x0a... (5 bytes)");
    EXPECT_EQ(core::logText("ab\n\n\n", 5), "ab... (5 bytes)");
}

class ServerTextInTheLogTest : public testsupport::AppEnvTest {};

// A huge timestamp or version with line breaks once became a megabyte line and forged lines.
TEST_F(ServerTextInTheLogTest, ANewsTimestampIsLoggedEscapedAndCut) {
    testsupport::LogTail log;
    const auto news = core::parseNews(R"({"en": [{"title": "t", "ts": ")" + std::string("\\n") +
                                      "[2030-01-01 00:00:00] [ERROR] forged" +
                                      std::string(1 << 20, 'y') + R"("}]})");
    ASSERT_TRUE(news);
    ASSERT_EQ(news->at("en").size(), 1u);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("news: unparseable ts '\\x0a[2030-01-01 00:00:00] [ERROR] forged"),
              std::string::npos);
    EXPECT_LT(lines[0].size(), 600u);
    EXPECT_NE(lines[0].find("(1048613 bytes)"), std::string::npos) << lines[0];
}

}  // namespace
