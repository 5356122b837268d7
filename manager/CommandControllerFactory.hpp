// Quolen::Manager::CommandControllerFactory: keeps one command controller per protocol and version.
#pragma once

#include "manager/CommandController.hpp"

#include <map>
#include <string>

namespace Quolen::Manager {

/// Not for use by two threads at once (the WebSocket service serialises its use).
class CommandControllerFactory {
public:
    virtual ~CommandControllerFactory() = default;

    /// @return the cached controller of the request's protocol, or a new one; null when the
    ///         request names another protocol than WebExtension version 1. Controllers live until
    ///         the process ends.
    /// @throws Quolen::Exceptions::JsonException "Failed to parse message - Factory Command
    ///         Controller" when the request does not parse, "Failed to create Factory Command
    ///         Controller" on any other standard exception.
    virtual CommandController* createCommandController(const std::string& request);

private:
    std::map<std::string, CommandController*> m_cache;
};

} // namespace Quolen::Manager
