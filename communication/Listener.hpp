// The accept loop of one configured server.
#pragma once

#include <memory>

#include "communication/Net.hpp"
#include "communication/SharedState.hpp"

namespace Quolen::Communication {

/// Owns a listening acceptor; calling it accepts connections on the calling thread and hands
/// each to a session thread of its own.
class ServerListener {
public:
    /// Opens, binds (address reuse on) and listens on the endpoint, so a port that cannot be
    /// had is known before the listener's thread starts.
    /// @throws boost::system::system_error when that fails.
    ServerListener(std::shared_ptr<net::io_context> loop, const tcp::endpoint& endpoint, ServiceLimits limits);

    /// Runs the listener on a detached thread of its own; it counts as listening from now on.
    /// @throws std::system_error when no thread can be created (the acceptor is then closed).
    static void startThread(ServerListener listener);

    /// Accepts until an accept error that is not transient; a connection over the limit is
    /// closed at once. Never raises.
    void operator()();

private:
    std::shared_ptr<net::io_context> m_loop; // owns the sockets' services; outlives every socket
    tcp::acceptor m_acceptor;
    ServiceLimits m_limits;
};

} // namespace Quolen::Communication
