// Quolen::Manager::CommandController: runs a request's transaction.
#pragma once

#include <string>

namespace Quolen::Manager {

class CommandController {
public:
    virtual ~CommandController() = default;

    /// Runs the request's transaction.
    /// @return the transaction's answer text.
    /// @throws Quolen::Exceptions::TransactionNotFound when the transaction is unknown, and
    ///         Quolen::Exceptions::JsonException when the request does not parse.
    virtual std::string do_it(const std::string& request) = 0;
};

} // namespace Quolen::Manager
