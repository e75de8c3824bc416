#include "platform/windows/wide.h"

#include <gtest/gtest.h>

namespace {

using platform::detail::toUtf8;
using platform::detail::toWide;
using platform::detail::toWidePath;

TEST(WideTextTest, Utf8AndUtf16RoundTrip) {
    const struct {
        const char* utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"Brevane Launcher", L"Brevane Launcher"},
        {"Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85",
         L"Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105"},
        {"\xe6\x97\xa5\xe6\x9c\xac", L"\u65e5\u672c"},
        {"\xf0\x9f\x8e\xae", L"\xd83c\xdfae"},  // outside the BMP: a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(toUtf8(c.wide), c.utf8) << c.utf8;
    }
}

TEST(WideTextTest, TextThatIsNotUtf8IsReadInTheAnsiCodePage) {
    // A lone Latin-1 byte is no UTF-8; it must not vanish.
    const std::wstring wide = toWide("caf\xe9");
    ASSERT_EQ(wide.size(), 4u);
    EXPECT_EQ(wide.substr(0, 3), L"caf");
}

TEST(WideTextTest, PathsAreAbsoluteWithBackslashesAndTheLongForm) {
    const std::wstring path =
        toWidePath("C:/users/gracz/Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87/data.zip");
    EXPECT_EQ(path, L"\\\\?\\C:\\users\\gracz\\Za\u017c\u00f3\u0142\u0107\\data.zip");
    EXPECT_EQ(toWidePath("\\\\?\\C:\\a"), L"\\\\?\\C:\\a");
    EXPECT_EQ(toWidePath("//server/share/a"), L"\\\\?\\UNC\\server\\share\\a");
}

}  // namespace
