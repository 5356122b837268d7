// The service that answers transaction requests arriving over the network, and its factory.
#pragma once

#include <string>

namespace Quolen::Communication {

class CommunicationServer {
public:
    // Virtual so that an owner holding the base may delete it; listeners and connections that a
    // started server leaves running do not depend on the object.
    virtual ~CommunicationServer() = default;

    /// Reads and checks the configuration, then starts one listener per server entry.
    /// @return true when every listener is bound and accepting; false when the configuration is
    /// missing or refused or a listener could not start (those started before keep running).
    virtual bool start() = 0;
    /// Opens "server.json" of the current folder. @return true when it was read.
    virtual bool configure() = 0;
    /// Checks the server entries. @return true when they pass.
    virtual bool validate() = 0;
};

class CommunicationServerFactory {
public:
    virtual ~CommunicationServerFactory() = default;

    /// @return a new WebSocket service, owned by the caller, for "websocket" in any letter
    /// case; null for any other type.
    virtual CommunicationServer* createServer(std::string type);
};

} // namespace Quolen::Communication
