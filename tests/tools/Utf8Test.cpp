// Text conversions: UTF-8 validation and UTF-8/UTF-32 round trips.
#include <gtest/gtest.h>

#include "tools/Utf8.hpp"

using namespace Quolen::Tools;

TEST(Utf8, validTextPassesUnchanged)
{
    const std::string text = "S\xC3\xA3o Paulo \xE2\x82\xAC \xF0\x9F\x94\x91"; // São Paulo € 🔑
    EXPECT_EQ(toUtf8(text), text);
    EXPECT_EQ(fromUtf8(text), text);
}

TEST(Utf8, invalidSequencesAreDropped)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a\xFF" "b", "ab"},                 // byte that never starts a sequence
        {"a\xC3", "a"},                      // truncated tail
        {"\xC0\xAF" "x", "x"},               // overlong "/"
        {"\xED\xA0\x80" "y", "y"},           // UTF-16 surrogate
        {"\xE9t\xE9", "t"},                  // Latin-1 bytes
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(toUtf8(input), expected);
    }
}

TEST(Utf8, wideRoundTripAndInvalidWideCharacter)
{
    const std::wstring wide = L"S\u00E3o \u20AC \U0001F511";
    const std::string utf8 = wideToUtf8(wide);
    EXPECT_EQ(utf8, "S\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x94\x91");
    EXPECT_EQ(utf8ToWide(utf8), wide);
    EXPECT_EQ(wideToUtf8(L""), "");
    EXPECT_EQ(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
    EXPECT_EQ(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "");
}
