// Request parameters that several commands read the same way.
#pragma once

#include <json/value.h>

#include <string>

namespace Quolen::Command {

/// @return the member @p key of @p request as text (missing: empty), without the blanks, tabs and
///         line breaks around it.
/// @throws Json::LogicError when the member cannot be converted to text.
std::string trimmedMember(const Json::Value& request, const std::string& key);

/// @return the account text as the commands compare it: upper-cased (ASCII letters only), and
///         "USER" when it is empty.
std::string normalizedAccount(const std::string& trimmedAccount);

/// The account that selects the machine's certificate stores.
inline const std::string machineAccount = "COMPUTER";
/// The account of the current user's stores.
inline const std::string userAccount = "USER";

} // namespace Quolen::Command
