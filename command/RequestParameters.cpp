// Trimming and account normalisation of request parameters.
#include "command/RequestParameters.hpp"

#include "tools/JsonHelpers.hpp"
#include "tools/TextCase.hpp"

#include <boost/algorithm/string/trim.hpp>

#include <locale>

namespace Quolen::Command {

std::string trimmedMember(const Json::Value& request, const std::string& key)
{
    // The classic locale's white space: blank, tab, line feed, vertical tab, form feed, return.
    return boost::algorithm::trim_copy(Tools::getJsonString(key, request), std::locale::classic());
}

std::string normalizedAccount(const std::string& trimmedAccount)
{
    return trimmedAccount.empty() ? userAccount : Tools::toUpperAscii(trimmedAccount);
}

} // namespace Quolen::Command
