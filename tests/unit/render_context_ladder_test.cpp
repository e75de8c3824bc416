#include "render/context_ladder.h"

#include <gtest/gtest.h>

namespace {

using render::kContextLadder;

TEST(ContextLadder, TriesCoreProfilesBeforeTheLegacyContext) {
    ASSERT_EQ(kContextLadder.size(), 4u);
    EXPECT_STREQ(kContextLadder[0].label, "3.2 Core");
    EXPECT_STREQ(kContextLadder[1].label, "4.1 Core");
    EXPECT_STREQ(kContextLadder[2].label, "3.3 Core");
    EXPECT_STREQ(kContextLadder[3].label, "legacy 2.1");
    EXPECT_EQ(kContextLadder[3].major, 0);
    EXPECT_STREQ(kContextLadder[3].glsl, "#version 120");
}

TEST(ContextLadder, ReportedVersionDecidesWhetherAContextIsUsed) {
    struct Case {
        std::size_t row;
        const char* version;
        bool used;
    };
    const Case cases[] = {
        {0, "4.5 (Core Profile) Mesa 22.3.6", true},
        {0, "3.2.0 NVIDIA", true},
        {0, "2.1 Mesa 22.3.6", false},  // a core request answered with an old context
        {1, nullptr, false},
        {1, "", false},
        {1, "OpenGL ES 3.2", false},
        {3, "2.1 Mesa 22.3.6", true},
        {3, "1.4", false},
        {3, "10.0", true},
    };
    for (const Case& c : cases) {
        const render::ContextAttempt& row = kContextLadder[c.row];
        EXPECT_EQ(render::leadingInteger(c.version) >= render::requiredMajor(row), c.used)
            << row.label << " / " << (c.version ? c.version : "(null)");
    }
    EXPECT_EQ(render::leadingInteger("4.6"), 4);
    EXPECT_EQ(render::leadingInteger("12.1"), 12);
    // Absurdly long numbers neither overflow nor count as old.
    EXPECT_GT(render::leadingInteger("99999999999999999999999"), 3);
}

}  // namespace
