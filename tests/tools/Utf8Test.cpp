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

TEST(Utf8, bytesAsTextKeepEveryByte)
{
    const std::pair<std::string, std::string> cases[] = {
        {"S\xC3\xA3o Paulo", "S\xC3\xA3o Paulo"},                          // UTF-8 stays
        {std::string("a\0b", 3), std::string("a\0b", 3)},                  // a zero byte is a character
        {"S\xE3o", "S\xC3\xA3o"},                                          // Latin-1 ã
        {std::string("\x00\x80\xFF", 3), std::string("\x00\xC2\x80\xC3\xBF", 5)},
        {"\xC3\xA3\xE3", "\xC3\x83\xC2\xA3\xC3\xA3"},                   // one bad byte: all bytes as Latin-1
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(text, bytesAsUtf8Text(bytes));
        EXPECT_TRUE(isValidUtf8(bytesAsUtf8Text(bytes)));
    }
    EXPECT_FALSE(isValidUtf8("\xC3"));
}

// Each byte that belongs to no well-formed sequence becomes U+FFFD, wherever it stands in a run
// of ASCII (read eight bytes at a time); well-formed text comes back as it was.
TEST(Utf8, strayBytesAreReplacedOneByOne)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"S\xC3\xA3o \xF0\x9F\x94\x91", "S\xC3\xA3o \xF0\x9F\x94\x91"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"", ""},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xE2\x82" "A", fffd + fffd + "A"},      // truncated sequence: each byte
        {"\xC0\xAF", fffd + fffd},                // overlong "/"
        {"\xED\xB0\x80", fffd + fffd + fffd},     // UTF-16 surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // beyond U+10FFFF
        {"\x80\xC3\xA3", fffd + "\xC3\xA3"},      // a lone continuation byte, then a character
        {"ok\xC3", "ok" + fffd},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(withStrayBytesReplaced(input), expected);
        EXPECT_EQ(isValidUtf8(input), input == expected);
    }
    for (std::size_t position = 0; position < 20; ++position) {
        std::string text(20, 'a');
        text[position] = '\xE9';
        EXPECT_FALSE(isValidUtf8(text)) << position;
        EXPECT_EQ(withStrayBytesReplaced(text), std::string(position, 'a') + fffd + std::string(19 - position, 'a'));
    }
}
