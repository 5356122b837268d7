// Parsing of the alternative-name texts of certificate requests.
#include "sign/CertificateRequestText.hpp"
#include "tools/TextBounds.hpp"

#include <stdexcept>

namespace quolen::sign {

namespace {

// Returns every piece between separators, empty ones included, so a text with n separators always
// gives n+1 parts: "" gives one empty part and "a//b" gives "a", "", "b".
std::vector<std::string> splitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        // On the last piece end is npos, so end - start is huge and substr takes the rest of the
        // text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Dotted-quad only, as the system's address parser reads it: no shorthand
// ("10.1"), no octal or hexadecimal, no spaces.
bool parseIpv4(const std::string& text, unsigned char (&octets)[4])
{
    const auto fields = splitAt(text, '.');
    if (fields.size() != 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string& field = fields[i];
        // At most three digits keeps value below 1000, so the single 255 check below suffices; "0"
        // passes, while "01" is refused for its leading zero.
        if (field.empty() || field.size() > 3 || (field.size() > 1 && field[0] == '0')) {
            return false;
        }
        unsigned value = 0;
        for (char c : field) {
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) {
            return false;
        }
        octets[i] = static_cast<unsigned char>(value);
    }
    return true;
}

} // namespace

std::vector<unsigned char> ipAddressOctets(const std::string& text)
{
    std::vector<unsigned char> result;
    // An empty text, or one with a leading, trailing or doubled "/", yields an empty part that
    // parseIpv4 refuses, so the call throws.
    for (const auto& part : splitAt(text, '/')) {
        unsigned char octets[4];
        if (!parseIpv4(part, octets)) {
            // The part is outside input: the message repeats its first KiB only.
            throw std::invalid_argument("Invalid IPv4 address: \"" + Quolen::Tools::answerExcerpt(part) + "\"");
        }
        result.insert(result.end(), octets, octets + 4);
    }
    return result;
}

std::optional<std::array<std::string, 3>> splitRegisteredId(const std::string& definition)
{
    const auto parts = splitAt(definition, '=');
    // Any extra "=" makes more than three parts, so a name containing "=" cannot be defined here.
    if (parts.size() != 3) {
        return std::nullopt;
    }
    return std::array<std::string, 3>{parts[0], parts[1], parts[2]};
}

} // namespace quolen::sign
