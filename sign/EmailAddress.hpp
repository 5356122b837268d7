// The e-mail address check applied to rfc822Name entries of certificate requests.
#pragma once

#include <cstddef>
#include <string>

namespace quolen::sign {

/// Longest address the check accepts (an SMTP path holds at most 254 characters).
/// Longer texts are refused before the pattern runs: the standard library's
/// regular-expression engine recurses per character and would exhaust the stack.
constexpr std::size_t kMaxEmailAddressLength = 254;

/// True when the whole of `address` matches the request e-mail pattern
/// (lower-case local part and domain, or a quoted local part, or a bracketed
/// IPv4 literal). Case-sensitive; never throws for any input.
bool isValidEmailAddress(const std::string& address);

} // namespace quolen::sign
