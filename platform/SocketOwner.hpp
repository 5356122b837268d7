// Which user owns a TCP socket of this machine: TCP carries no peer credentials, so the kernel's
// socket tables are asked instead.
#pragma once

#include <optional>
#include <string>

namespace Quolen::Platform {

/// One end of a TCP connection: an IPv4 or IPv6 address text (an IPv4-mapped IPv6 address
/// matches its IPv4 address) and a port.
struct TcpEnd {
    std::string address;
    unsigned short port = 0;
};

/// Looks up the socket whose own end is ownEnd and whose peer is peerEnd, first through the
/// kernel's socket-diagnostics interface (one exact look-up, whatever the number of sockets),
/// else in the text tables under "/proc/net".
/// @return the user id that owns it; nullopt when no live socket has these ends (a socket in
/// TIME_WAIT or still in the accept queue has no owner yet).
std::optional<unsigned> tcpSocketOwner(const TcpEnd& ownEnd, const TcpEnd& peerEnd);

/// The same look-up in the text tables <procNetRoot>/tcp and <procNetRoot>/tcp6 only.
std::optional<unsigned> tcpSocketOwnerFromTables(const TcpEnd& ownEnd, const TcpEnd& peerEnd,
                                                 const std::string& procNetRoot);

/// @return the effective user id of this process.
unsigned currentUserId();

} // namespace Quolen::Platform
