// Hexadecimal to decimal conversion of serial numbers of any length.
#include "tools/BaseConverter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using Quolen::Tools::BaseConverter;

TEST(BaseConverter, hexToDecimalCases)
{
    const std::pair<const char*, const char*> cases[] = {
        {"FF", "255"},
        {"ff", "255"},
        {"0A", "10"},
        {"000", "0"},
        {"1 0", "16"},
        {"", "0"},
        {"a1", "161"},
        {"FFFFFFFF", "4294967295"},
        {"100000000", "4294967296"},
        // 128 bits: no step may overflow 32-bit arithmetic.
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "340282366920938463463374607431768211455"},
        {"0123456789ABCDEF0123456789ABCDEF", "1512366075204170929049582354406559215"},
        {"7C 2A 11 F0 00 00 00 00 00 00 00 00 00 00 00 01", "165042711761110296502308585874409914369"},
    };
    for (const auto& [hex, decimal] : cases) {
        EXPECT_EQ(BaseConverter::hexToDecimal().convert(hex), decimal) << hex;
    }
}

TEST(BaseConverter, otherBasesAndRefusals)
{
    EXPECT_EQ(BaseConverter("0123456789", "0123456789ABCDEF").convert("255"), "FF");
    EXPECT_EQ(BaseConverter("0123456789", "01").convert("10"), "1010");
    try {
        BaseConverter::hexToDecimal().convert("G1");
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid character");
    }
    for (const auto& [source, target] : {std::pair<const char*, const char*>{"", "01"}, {"01", ""}}) {
        try {
            BaseConverter converter(source, target);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Invalid base character set");
        }
    }
}

// A value from outside converts only when it can be what the caller looks for; a longer one is
// refused at once instead of taking time that grows faster than the square of its length.
TEST(BaseConverter, convertAtMostBoundsTheSignificantDigitsOnly)
{
    const BaseConverter& toDecimal = BaseConverter::hexToDecimal();
    const std::string zeros(100000, '0');
    struct Case {
        std::string value;
        std::size_t maxDigits;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {std::string(40, 'F'), 40, "1461501637330902918203684832716283019655932542975"},
        {std::string(40, 'f'), 40, "1461501637330902918203684832716283019655932542975"},
        // Leading zeros and spaces do not count: only significant digits are bounded.
        {zeros + "7F" + std::string(36, '0') + "2A", 40, "725041827894627619577609272480343529282435285034"},
        {"00 A1", 2, "161"},
        {zeros, 0, "0"},
        {"", 0, "0"},
        {"1" + std::string(40, '0'), 40, std::nullopt},
        {std::string(100000, '9'), 40, std::nullopt},
        {zeros + std::string(41, '1'), 40, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toDecimal.convertAtMost(c.value, c.maxDigits), c.expected) << c.value.size() << " digits";
    }
    // A character outside the set is refused as convert refuses it, whatever the length.
    for (const std::string& value : {std::string("G1"), std::string(100000, '1') + "G", "G" + std::string(100000, '1')}) {
        try {
            toDecimal.convertAtMost(value, 40);
            ADD_FAILURE() << "accepted " << value.size() << " characters";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid character");
        }
    }
}
