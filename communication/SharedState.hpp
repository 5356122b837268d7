// What every connection of the service shares: the road to the transactions behind one lock,
// the limits, and the counts of open connections and of listeners.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "app/InProcessRoad.hpp"

namespace Quolen::Communication {

/// What a peer can make the service hold, from the settings of "server.json".
struct ServiceLimits {
    std::size_t maxConnections;      ///< "WebSocketMaxConnections", default 256
    std::chrono::seconds handshake;  ///< "WebSocketHandshakeSeconds", default 10: connection to upgrade
    std::chrono::seconds message;    ///< "WebSocketMessageSeconds", default 60: first byte to last, and each answer's write
    std::chrono::seconds idle;       ///< "WebSocketIdleSeconds", default 300: between messages

    static ServiceLimits fromSettings();
};

/// Answers one decoded request through the process-wide front-controller cache, one request at
/// a time: the controllers keep each request's result until its doGet, so two requests must not
/// interleave. Never raises.
App::ControllerAnswer answerRequest(const std::string& request);

/// One open connection's place under the limit, given back when it is destroyed.
class ConnectionSlot {
public:
    /// @return a held slot, or an empty one when limit connections are open already.
    static ConnectionSlot take(std::size_t limit);

    ConnectionSlot(ConnectionSlot&& other) noexcept : m_held(other.m_held) { other.m_held = false; }
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ~ConnectionSlot();

    explicit operator bool() const { return m_held; }

private:
    explicit ConnectionSlot(bool held) : m_held(held) {}
    bool m_held;
};

/// @return the number of connections open now.
std::size_t openConnections();

/// Bookkeeping of the listeners that accept connections.
void listenerStarted();
void listenerEnded();

/// Blocks while at least one listener accepts connections; returns at once when none does.
void waitWhileListening();

} // namespace Quolen::Communication
