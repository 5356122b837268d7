// The e-mail address check of certificate requests (ECMAScript regular expression).
#include "sign/EmailAddress.hpp"

#include <regex>

namespace quolen::sign {

bool isValidEmailAddress(const std::string& address)
{
    if (address.size() > kMaxEmailAddressLength) {
        return false;
    }
    // Kept byte for byte as the request format defines it, including the
    // lower-case-only letters: an upper-case address is deliberately refused.
    static const std::regex pattern(
        R"((?:[a-z0-9!#$%&'*+/=?^_{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))",
        std::regex::ECMAScript | std::regex::optimize);
    return std::regex_match(address, pattern);
}

} // namespace quolen::sign
