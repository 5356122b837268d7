// Hexadecimal to decimal conversion of serial numbers of any length.
#include "tools/BaseConverter.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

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
