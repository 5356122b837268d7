// Whether something accepts TCP connections on an address and port.
#pragma once

#include <cstdint>
#include <string>

namespace Quolen::Communication {

/// @return the port of a configuration text: its decimal value cut to 16 bits without sign, 0
/// for a text that is no number (as atoi reads it).
std::uint16_t portNumber(const std::string& text);

/// Tries a TCP connection for one second; the call always lasts about that second.
/// @param host the text of an IPv4 or IPv6 address; no name is resolved.
/// @param inService whether the WebSocket service calls it (it then logs its entry and end).
/// @return true when the connection was established. Never raises.
bool accepting_connections(std::string host, std::uint16_t port, bool inService = false);

} // namespace Quolen::Communication
