// Long division over digit strings: each step only ever sees a short prefix,
// so 32-bit arithmetic suffices for values of any length.
#include "tools/BaseConverter.hpp"

#include <algorithm>
#include <locale>
#include <stdexcept>

namespace Quolen::Tools {

// Both digit sets must be non-empty, because convert divides by the target set's size and treats
// the source set's first character as its zero.
BaseConverter::BaseConverter(const std::string& sourceBaseSet, const std::string& targetBaseSet)
    : m_sourceBaseSet(sourceBaseSet)
    , m_targetBaseSet(targetBaseSet)
{
    if (m_sourceBaseSet.empty() || m_targetBaseSet.empty()) {
        throw std::invalid_argument("Invalid base character set");
    }
}

const BaseConverter& BaseConverter::hexToDecimal()
{
    // Built once on the first call and shared: uppercase hex digits in, decimal digits out, so
    // "ff" becomes "FF" and then "255".
    static const BaseConverter instance("0123456789ABCDEF", "0123456789");
    return instance;
}

std::string BaseConverter::normalized(std::string value)
{
    // Spaces are dropped and letters uppercased under the global locale, so "a b" reads as "AB".
    value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
    const std::locale locale;
    for (char& c : value) {
        c = std::toupper(c, locale);
    }
    return value;
}

std::optional<std::string> BaseConverter::convertAtMost(std::string value, std::size_t maxDigits) const
{
    value = normalized(std::move(value));
    // A character outside the set is refused whatever the length, as convert refuses it.
    if (value.find_first_not_of(m_sourceBaseSet) != std::string::npos) {
        throw std::runtime_error("Invalid character");
    }
    // An all-zero value finds no significant digit, so the clamp to size leaves zero significant
    // digits and converts "" to the target's zero.
    const std::size_t firstSignificant = std::min(value.find_first_not_of(m_sourceBaseSet[0]), value.size());
    if (value.size() - firstSignificant > maxDigits) {
        return std::nullopt;
    }
    // Leading zero digits change no value; dropping them keeps the division short.
    return convert(value.substr(firstSignificant));
}

std::string BaseConverter::convert(std::string value) const
{
    value = normalized(std::move(value));
    // Repeated division by the target base: each remainder is the next target digit, least
    // significant first, hence the reverse. "FF" to decimal gives remainders 5, 5, 2, so the
    // result is "255".
    const auto targetBase = static_cast<std::uint32_t>(m_targetBaseSet.size());
    std::string result;
    do {
        const std::uint32_t remainder = divide(m_sourceBaseSet, value, targetBase);
        result.push_back(m_targetBaseSet.at(remainder));
    } while (!value.empty() && !(value.size() == 1 && value[0] == m_sourceBaseSet[0]));
    std::reverse(result.begin(), result.end());
    return result;
}

std::uint32_t BaseConverter::base2dec(const std::string& digits, const std::string& value)
{
    const auto base = static_cast<std::uint32_t>(digits.size());
    std::uint32_t number = 0;
    for (char c : value) {
        const std::size_t position = digits.find(c);
        if (position == std::string::npos) {
            throw std::runtime_error("Invalid character");
        }
        // Horner's rule over each character's position in digits.
        number = number * base + static_cast<std::uint32_t>(position);
    }
    return number;
}

std::string BaseConverter::dec2base(const std::string& digits, std::uint32_t number)
{
    const auto base = static_cast<std::uint32_t>(digits.size());
    std::string text;
    // A zero number still yields digits[0].
    do {
        text.push_back(digits[number % base]);
        number /= base;
    } while (number != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

std::uint32_t BaseConverter::divide(const std::string& digits, std::string& value, std::uint32_t divisor)
{
    const std::size_t length = value.size();
    std::string quotient;
    for (std::size_t i = 0; i < length; ++i) {
        // The consumed prefix was replaced by the remainder's shorter text, so the prefix end
        // shifts by how much value has shrunk.
        const std::size_t prefix = i + 1 + value.size() - length;
        if (value.size() < prefix) {
            break;
        }
        const std::uint32_t number = base2dec(digits, value.substr(0, prefix));
        quotient.push_back(digits.at(number / divisor));
        // The remainder goes back in front of the unread digits. In "FF" divided by 10, "F" leaves
        // 5, and then "5F" is read.
        value = dec2base(digits, number % divisor) + value.substr(prefix);
    }
    const std::uint32_t remainder = base2dec(digits, value);
    const std::size_t firstNonZero = quotient.find_first_not_of(digits[0]);
    // Leading zero digits are dropped, and an all-zero quotient becomes empty, which ends
    // convert's loop.
    value = firstNonZero == std::string::npos ? std::string() : quotient.substr(firstNonZero);
    return remainder;
}

} // namespace Quolen::Tools
