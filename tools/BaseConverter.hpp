// Converts digit strings between bases by long division, so numbers of any length convert exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Quolen::Tools {

class BaseConverter {
public:
    /**
     * Digit sets list the digits in order of value (the character at position i
     * has value i); the base is the set's length.
     * @throws std::invalid_argument "Invalid base character set" when either set is empty.
     */
    BaseConverter(const std::string& sourceBaseSet, const std::string& targetBaseSet);

    /// The process-wide hexadecimal (0-9, A-F) to decimal converter.
    static const BaseConverter& hexToDecimal();

    /**
     * The value's digits in the target base. Spaces are removed and letters
     * upper-cased first; an empty value gives the target's zero digit.
     * @throws std::runtime_error "Invalid character" for a digit outside the source set.
     */
    std::string convert(std::string value) const;

    /**
     * As convert, for a value that has at most maxDigits significant digits (spaces and leading
     * zero digits do not count). The work of convert grows faster than the square of the
     * value's length; this bounds it for values that come from outside.
     * @return std::nullopt, without converting, when the value has more significant digits.
     * @throws std::runtime_error "Invalid character" for a digit outside the source set, at any length.
     */
    std::optional<std::string> convertAtMost(std::string value, std::size_t maxDigits) const;

private:
    /// Without spaces, letters upper-cased, as both conversions read a value.
    static std::string normalized(std::string value);
    static std::uint32_t base2dec(const std::string& digits, const std::string& value);
    static std::string dec2base(const std::string& digits, std::uint32_t number);
    static std::uint32_t divide(const std::string& digits, std::string& value, std::uint32_t divisor);

    std::string m_sourceBaseSet;
    std::string m_targetBaseSet;
};

} // namespace Quolen::Tools
