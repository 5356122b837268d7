// The WebSocket service: one listener per configured server, one thread per connection.
#pragma once

#include <memory>

#include "communication/CommunicationServer.hpp"

namespace Quolen::Communication {

class WebSocketCommunication : public CommunicationServer {
public:
    WebSocketCommunication();
    ~WebSocketCommunication() override;

    bool start() override;
    bool configure() override;
    bool validate() override;

private:
    /// Moves ports that another program holds, then binds and starts every listener.
    bool startListeners();

    class WebSocketCommunicationImpl;
    std::unique_ptr<WebSocketCommunicationImpl> m_impl;
};

} // namespace Quolen::Communication
