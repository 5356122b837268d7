// Who may talk to the service, and whom the host talks to: only programs of the same user on
// this machine, and no web page unless its origin is listed in "AllowedOrigins".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "communication/Net.hpp"

namespace Quolen::Communication {

/// The failure text when the service's port is held by a program of another user.
extern const char* const otherUserListener;

/// @return whether the socket at the other end of this connection belongs to this process's
/// user (looked up in the kernel's socket tables; false when it is not found there).
bool peerIsThisUser(const tcp::socket& socket);

/// @return whether the peer's address is a loopback address (127.0.0.0/8, ::1, or 127.0.0.0/8
/// mapped into IPv6) or the connection's own local address (a listener on the machine's LAN
/// address reached from the machine itself).
bool peerIsOnThisMachine(const tcp::endpoint& local, const tcp::endpoint& peer);

/// @return whether a handshake may go on: it carries no Origin header (not a web page), or its
/// Origin equals one of allowedOrigins exactly.
bool originAllowed(const http::request<http::empty_body>& handshake, const std::vector<std::string>& allowedOrigins);

} // namespace Quolen::Communication
