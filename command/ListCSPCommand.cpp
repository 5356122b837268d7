// The installed providers by name, with a Portuguese placeholder when there is none.
#include "command/ListCSPCommand.hpp"

#include "app/OSTools.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"

namespace Quolen::Command {

namespace {

const std::string prefix = "ListCSPCommand";
const std::string commitPrefix = "ListCSP"; // the commit's texts name the transaction

} // namespace

ListCSPCommand::ListCSPCommand() = default;
ListCSPCommand::~ListCSPCommand() = default;

bool ListCSPCommand::validateTransaction(const std::string& request)
{
    return runPhase(
        Phase::validate, prefix,
        [&] {
            // The parsed request is kept; this phase checks no member of it.
            m_request = Tools::parseRequest(request);
            m_filter = Tools::getJsonString(Tools::Key::Filter, m_request);
        },
        PhaseLog::off);
}

bool ListCSPCommand::configureTransaction(const std::string&)
{
    return runPhase(Phase::configure, prefix, [] {}, PhaseLog::off);
}

bool ListCSPCommand::executeTransaction(const std::string&)
{
    return runPhase(
        Phase::execute, prefix,
        [&] {
            // Each pair's first element, the provider name, is all the answer uses; the second
            // element stays in m_providers.
            m_providers = App::listCryptoProviders("");
            writeAnswerHeader(m_result, "ListCsp");
            // Assigning an empty array before the loop makes "CSPs" an array even with no
            // provider, and the returned reference lets the loop append in place.
            Json::Value& providers = m_result["CSPs"] = Json::Value(Json::arrayValue);
            for (const auto& provider : m_providers) {
                Json::Value entry(Json::objectValue);
                entry["provider"] = provider.first;
                providers.append(entry);
            }
            // An empty list still gets one entry: zero providers give [{"provider": "CSPs não
            // encontradas"}], so "CSPs" is never empty.
            if (providers.empty()) {
                Json::Value entry(Json::objectValue);
                entry["provider"] = "CSPs não encontradas";
                providers.append(entry);
            }
        },
        PhaseLog::off);
}

std::string ListCSPCommand::commitTransaction(const std::string&)
{
    // The m_result built in executeTransaction becomes the commit's text, under the transaction
    // name in commitPrefix.
    return commitAnswer(commitPrefix, m_result, PhaseLog::off);
}

bool ListCSPCommand::rollbackTransaction(const std::string&)
{
    return plainRollback();
}

} // namespace Quolen::Command
