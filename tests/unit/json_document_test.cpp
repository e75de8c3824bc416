// Documents nested absurdly deep are refused before they are parsed into a tree.
#include "core/json_document.h"

#include <string>

#include <gtest/gtest.h>

#include "core/client_data_rules.h"
#include "core/launcher_config.h"
#include "core/manifest.h"
#include "core/news.h"
#include "core/self_update.h"
#include "core/user_settings.h"

namespace {

std::string nested(std::size_t depth, const std::string& open = "[",
                   const std::string& close = "]") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

TEST(JsonDocument, DepthIsCountedByBracketsOutsideStrings) {
    struct Case {
        std::string text;
        bool within;
    };
    const Case cases[] = {
        {nested(core::kMaxJsonDepth), true},
        {nested(core::kMaxJsonDepth + 1), false},
        {nested(core::kMaxJsonDepth + 1, "{\"a\":", "}"), false},
        // Brackets inside strings, escaped quotes included, do not count.
        {"{\"x\": \"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"}", true},
        // Unbalanced closers do not make room for more openers.
        {std::string(100, ']') + nested(core::kMaxJsonDepth + 1), false},
        {"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::jsonDepthWithin(c.text), c.within) << c.text.substr(0, 80);
        EXPECT_EQ(core::parseJsonDocument(c.text).is_discarded(),
                  !c.within || c.text.empty() || c.text[0] == ']')
            << c.text.substr(0, 80);
    }
}

// The manifest of 8 MiB of nesting once took about 310 MB to parse; every reader refuses it now.
TEST(JsonDocument, EveryDocumentReaderRefusesAbsurdNesting) {
    const std::string deep = "{\"a\": " + nested(8 * 1024 * 1024 / 2 - 8) + "}";
    bool parsed = true;
    EXPECT_TRUE(core::parseManifest(deep, &parsed).empty());
    EXPECT_FALSE(parsed);
    EXPECT_FALSE(core::parseNews(deep));
    bool isObject = true;
    EXPECT_FALSE(core::parseInstallerMeta(deep, &isObject));
    EXPECT_FALSE(isObject);
    bool usable = true;
    core::parseClientDataRules(deep, &usable);
    EXPECT_FALSE(usable);
    core::LauncherConfig config;
    EXPECT_FALSE(core::parseLauncherConfig(deep, config));
    const core::SettingsValues settings = core::parseSettings(deep);
    EXPECT_EQ(settings.language, core::SettingsValues{}.language);
}

// The manifest is held to the limit as it is read: a record may nest as deep as any document.
TEST(JsonDocument, ManifestNestsUpToTheLimit) {
    const std::string hash(64, 'a');
    for (const std::size_t depth : {core::kMaxJsonDepth, core::kMaxJsonDepth + 1}) {
        SCOPED_TRACE(depth);
        // The document and the record are two levels; the rest is a member the reader ignores.
        const std::string text =
            "{\"a\": {\"hash\": \"" + hash + "\", \"x\": " + nested(depth - 2) + "}}";
        ASSERT_EQ(core::jsonDepthWithin(text), depth <= core::kMaxJsonDepth);
        bool parsed = false;
        const core::Manifest m = core::parseManifest(text, &parsed);
        EXPECT_EQ(parsed, depth <= core::kMaxJsonDepth);
        EXPECT_EQ(m.size(), parsed ? 1u : 0u);
    }
}

}  // namespace
