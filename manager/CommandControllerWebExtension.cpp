// do_it: from the request's transaction name to its runner.
#include "manager/CommandControllerWebExtension.hpp"

#include "app/Logger.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/RequestReading.hpp"
#include "tools/TextBounds.hpp"
#include "tools/TransactionNotFound.hpp"

#include <utility>

namespace Quolen::Manager {

// Delegates to the other constructor, so a default-built controller owns a fresh transaction
// service.
CommandControllerWebExtension::CommandControllerWebExtension()
    : CommandControllerWebExtension(std::make_unique<WebExtensionService>())
{
}

CommandControllerWebExtension::CommandControllerWebExtension(std::unique_ptr<WebExtensionService> service)
    : m_service(std::move(service))
{
}

std::string CommandControllerWebExtension::do_it(const std::string& request)
{
    App::logInfo("Init - {0}", "do_it");
    // readRequest throws JsonException for text that does not parse. do_it lets that propagate to
    // its caller.
    const Tools::RequestDocument document = Tools::readRequest(request);
    const Json::Value& transaction = (*document)["transaction"];
    const std::string name = Tools::getJsonString("name", transaction);

    App::logInfo("Reading Transaction map of service - Function - {1} - line: {0}", __LINE__, "do_it");
    // The map is taken by reference rather than copied, so the lookup sees the service's current
    // transactions.
    TransactionMap& transactions = m_service->getTransactionMap();
    App::logInfo("Number of Transactions found on the map - {2:d} - Function - {1} - line: {0}", __LINE__, "do_it",
            transactions.size());

    App::logInfo("Looking for Transaction - {2} - Function - {1} - line: {0}", __LINE__, "do_it", name);
    const auto found = transactions.find(name);
    if (found == transactions.end()) {
        App::logInfo("Transaction not found - {2} - Function - {1} - line: {0}", __LINE__, "do_it", name);
        // The name is the page's: the answer repeats its first KiB only.
        throw Exceptions::TransactionNotFound("Transaction not found - " + Tools::answerExcerpt(name));
    }
    App::logInfo("Transaction found - {2} - Function - {1} - line: {0}", __LINE__, "do_it", name);
    // The road has no use for progress events.
    const Command::Observer ignoreEvents = [](std::string, Command::observerType) {};
    // The runner receives the whole request text, not only the transaction part. Anything it
    // throws reaches doPost unchanged.
    std::string answer = found->second(request, ignoreEvents);
    App::logInfo("End - {0}", "do_it");
    return answer;
}

} // namespace Quolen::Manager
