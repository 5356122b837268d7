// Peer checks over the socket-owner look-up of the platform layer.
#include "communication/PeerCheck.hpp"

#include <algorithm>

#include "platform/SocketOwner.hpp"

namespace Quolen::Communication {

// The forwarding client uses this one text both as its log text and as the message of
// ServiceUnreachable.
const char* const otherUserListener = "The service port is held by a program of another user";

namespace {

Platform::TcpEnd toTcpEnd(const tcp::endpoint& endpoint)
{
    // The port stays numeric and the address becomes its text form; a v4-mapped IPv6 address keeps
    // its IPv6 spelling.
    return {endpoint.address().to_string(), endpoint.port()};
}

bool isLoopback(const net::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).is_loopback();
    }
    return address.is_loopback();
}

} // namespace

bool peerIsThisUser(const tcp::socket& socket)
{
    beast::error_code ec;
    const tcp::endpoint local = socket.local_endpoint(ec);
    // The remote end is read only after the local one succeeded; a failure of either makes the
    // peer count as not this user.
    const tcp::endpoint remote = ec ? tcp::endpoint() : socket.remote_endpoint(ec);
    if (ec) {
        return false;
    }
    const auto owner = Platform::tcpSocketOwner(toTcpEnd(remote), toTcpEnd(local));
    // When the look-up finds no owner, the peer counts as another user.
    return owner && *owner == Platform::currentUserId();
}

bool peerIsOnThisMachine(const tcp::endpoint& local, const tcp::endpoint& peer)
{
    return isLoopback(peer.address()) || peer.address() == local.address();
}

bool originAllowed(const http::request<http::empty_body>& handshake, const std::vector<std::string>& allowedOrigins)
{
    const auto origin = handshake.find(http::field::origin);
    if (origin == handshake.end()) {
        return true;
    }
    const std::string_view value(origin->value().data(), origin->value().size());
    return std::find(allowedOrigins.begin(), allowedOrigins.end(), value) != allowedOrigins.end();
}

} // namespace Quolen::Communication
