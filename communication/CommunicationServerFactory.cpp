// The service factory: "websocket" in any letter case is the only service there is.
#include "communication/CommunicationServer.hpp"

#include "communication/WebSocketCommunication.hpp"
#include "tools/TextCase.hpp"

namespace Quolen::Communication {

CommunicationServer* CommunicationServerFactory::createServer(std::string type)
{
    if (Tools::toUpperAscii(type) != Tools::toUpperAscii("websocket")) {
        return nullptr;
    }
    return new WebSocketCommunication();
}

} // namespace Quolen::Communication
