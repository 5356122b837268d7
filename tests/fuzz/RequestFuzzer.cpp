// libFuzzer target: a request as the host road takes it, from the raw text to the command it
// names: the base64 guard, parsing, the transaction name, both controller factories, the
// transaction map and the command factory, then the output rules and what the browser gets.
// Commands are created but not run: running them would reach tokens, files and dialogs.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <json/value.h>

#include "app/HostOutputRules.hpp"
#include "manager/CommandControllerFactory.hpp"
#include "manager/CommandFactory.hpp"
#include "manager/FrontControllerFactory.hpp"
#include "manager/WebExtensionService.hpp"
#include "tools/Base64.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/QuolenBaseException.hpp"
#include "tools/WriteStrategy.hpp"

namespace {

// As the road reads the name: a "transaction" or "name" of the wrong kind raises.
std::string transactionName(const Json::Value& request)
{
    return request["transaction"]["name"].asString();
}

// Process-wide, as in the service: the controllers they create live until the process ends.
Quolen::Manager::FrontControllerCache& frontControllers()
{
    static Quolen::Manager::FrontControllerCache cache;
    return cache;
}

Quolen::Manager::CommandControllerFactory& commandControllers()
{
    static Quolen::Manager::CommandControllerFactory factory;
    return factory;
}

Quolen::Manager::WebExtensionService& service()
{
    static Quolen::Manager::WebExtensionService transactions;
    return transactions;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024) {
        return 0;
    }
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const auto [wasBase64, request] = Quolen::Tools::decodeIfBase64(raw);

    std::string errorText;
    std::string name;
    try {
        name = transactionName(Quolen::Tools::parseRequest(request));
    } catch (const std::exception& error) {
        errorText = Quolen::Tools::makeErrorAnswer(Quolen::Exceptions::messageOf(error));
    }
    if (errorText.empty()) {
        try {
            (void)Quolen::Manager::createFrontController(frontControllers(), request);
            (void)commandControllers().createCommandController(request);
        } catch (const Quolen::Exceptions::QuolenBaseException&) {
        }
        const auto& transactions = service().getTransactionMap();
        if (transactions.find(name) != transactions.end()) {
            const std::unique_ptr<Quolen::Command::WebExtensionCommand> command(Quolen::Manager::createCommand(name));
        }
    }
    const std::string written = Quolen::Tools::browserAnswer(Quolen::App::routedOutput(wasBase64, "", errorText));
    if (written.size() > Quolen::Tools::maxAnswerLength) {
        __builtin_trap();
    }
    return 0;
}
