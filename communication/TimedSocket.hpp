// A TCP socket whose blocking reads and writes give up at a deadline: the next layer of the
// WebSocket streams, because Beast's synchronous operations have no time limit of their own and
// a peer that stops half-way must not hold a thread for ever.
#pragma once

#include <chrono>
#include <cstddef>

#include "communication/Net.hpp"

namespace Quolen::Communication {

class TimedSocket {
public:
    using executor_type = tcp::socket::executor_type;
    using Clock = std::chrono::steady_clock;

    explicit TimedSocket(tcp::socket socket) : m_socket(std::move(socket)) {}
    explicit TimedSocket(net::io_context& loop) : m_socket(loop) {}

    executor_type get_executor() noexcept { return m_socket.get_executor(); }
    tcp::socket& socket() { return m_socket; }

    /// Later reads and writes fail with beast::error::timeout once limit has passed.
    void expiresAfter(std::chrono::milliseconds limit);
    /// For the wait of one message: the deadline is limit "idle" from now until a first byte
    /// arrives, then "whole" from that byte, so a trickle cannot stretch the message for ever.
    void expectMessage(std::chrono::milliseconds idle, std::chrono::milliseconds whole);
    /// @return the current deadline.
    Clock::time_point deadline() const { return m_deadline; }

    /// Connects an unopened socket, giving up at the deadline; @p loop is the socket's own.
    void connect(net::io_context& loop, const tcp::endpoint& endpoint, beast::error_code& ec);

    template <typename MutableBufferSequence>
    std::size_t read_some(const MutableBufferSequence& buffers, beast::error_code& ec)
    {
        const std::size_t count =
            whenReady(false, ec, [&](beast::error_code& result) { return m_socket.read_some(buffers, result); });
        if (count > 0) {
            noteArrival();
        }
        return count;
    }

    template <typename MutableBufferSequence>
    std::size_t read_some(const MutableBufferSequence& buffers)
    {
        beast::error_code ec;
        return throwIfFailed(read_some(buffers, ec), ec);
    }

    template <typename ConstBufferSequence>
    std::size_t write_some(const ConstBufferSequence& buffers, beast::error_code& ec)
    {
        return whenReady(true, ec, [&](beast::error_code& result) { return m_socket.write_some(buffers, result); });
    }

    template <typename ConstBufferSequence>
    std::size_t write_some(const ConstBufferSequence& buffers)
    {
        beast::error_code ec;
        return throwIfFailed(write_some(buffers, ec), ec);
    }

private:
    // Runs the non-blocking transfer until it does not have to wait, waiting in between for the
    // socket to be ready (or the deadline to pass).
    template <typename Transfer>
    std::size_t whenReady(bool forWriting, beast::error_code& ec, Transfer transfer)
    {
        for (;;) {
            if (!makeNonBlocking(ec)) {
                return 0;
            }
            const std::size_t count = transfer(ec);
            if (ec != net::error::would_block && ec != net::error::try_again) {
                return count;
            }
            if (!waitUntilReady(forWriting, ec)) {
                return 0;
            }
        }
    }

    static std::size_t throwIfFailed(std::size_t count, const beast::error_code& ec)
    {
        if (ec) {
            throw beast::system_error(ec);
        }
        return count;
    }

    bool makeNonBlocking(beast::error_code& ec);
    /// @return true when the socket is ready; false with ec set at the deadline or on failure.
    bool waitUntilReady(bool forWriting, beast::error_code& ec);
    void noteArrival();

    tcp::socket m_socket;
    Clock::time_point m_deadline = Clock::time_point::max();
    std::chrono::milliseconds m_wholeMessage{0};
    bool m_awaitingFirstByte = false;
};

/// Ends the connection after a WebSocket close (found by Beast through argument-dependent
/// look-up): the server shuts its side first, both read to the end within the deadline, then the
/// socket is closed.
void teardown(beast::role_type role, TimedSocket& socket, beast::error_code& ec);

} // namespace Quolen::Communication
