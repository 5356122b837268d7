// One WebSocket connection of the service, on its own thread.
#pragma once

#include "communication/Net.hpp"
#include "communication/SharedState.hpp"

namespace Quolen::Communication {

/// Serves one accepted connection until the client closes it, it breaks or a limit ends it:
/// checks the peer, accepts the handshake, then answers each message in turn. Never raises.
/// @param slot the connection's place under the limit, given back when the session ends.
void do_session(tcp::socket socket, ConnectionSlot slot, ServiceLimits limits);

} // namespace Quolen::Communication
