// Quolen::Manager::CommandControllerWebExtension: finds a request's transaction in the map and runs it.
#pragma once

#include "manager/CommandController.hpp"
#include "manager/WebExtensionService.hpp"

#include <memory>
#include <string>

namespace Quolen::Manager {

class CommandControllerWebExtension : public CommandController {
public:
    /// Creates its own transaction service.
    CommandControllerWebExtension();
    /// Uses @p service (tests substitute a service with scripted transactions).
    explicit CommandControllerWebExtension(std::unique_ptr<WebExtensionService> service);

    /// Looks "transaction"/"name" up in the map (exact, case-sensitive) and runs it with an
    /// observer that ignores its events.
    /// @return the transaction's answer.
    /// @throws Quolen::Exceptions::TransactionNotFound "Transaction not found - <name>", and
    ///         Quolen::Exceptions::JsonException when the request does not parse.
    std::string do_it(const std::string& request) override;

private:
    std::unique_ptr<WebExtensionService> m_service;
};

} // namespace Quolen::Manager
