// Deadlines for the synchronous socket operations: non-blocking I/O plus a bounded wait.
#include "communication/TimedSocket.hpp"

#include <array>

#include "platform/SocketWait.hpp"

namespace Quolen::Communication {

void TimedSocket::expiresAfter(std::chrono::milliseconds limit)
{
    // Clears the first-byte state so a later arrival cannot replace this fixed deadline with the
    // whole-message limit.
    m_awaitingFirstByte = false;
    m_deadline = Clock::now() + limit;
}

void TimedSocket::expectMessage(std::chrono::milliseconds idle, std::chrono::milliseconds whole)
{
    // With idle 300 s and whole 60 s: no byte for 300 s times the read out; a first byte at 100 s
    // moves the deadline to 160 s.
    m_deadline = Clock::now() + idle;
    m_wholeMessage = whole;
    m_awaitingFirstByte = true;
}

void TimedSocket::noteArrival()
{
    // Only the first byte after expectMessage moves the deadline; later bytes leave it as it is.
    if (m_awaitingFirstByte) {
        m_awaitingFirstByte = false;
        m_deadline = Clock::now() + m_wholeMessage;
    }
}

bool TimedSocket::makeNonBlocking(beast::error_code& ec)
{
    // whenReady calls this before every transfer, so the mode is switched only when the socket is
    // not already non-blocking.
    if (!m_socket.non_blocking()) {
        m_socket.non_blocking(true, ec);
    }
    return !ec;
}

bool TimedSocket::waitUntilReady(bool forWriting, beast::error_code& ec)
{
    // Blocks on the native descriptor until it is readable or writable, or until m_deadline
    // passes.
    switch (Platform::waitForDescriptor(m_socket.native_handle(), forWriting, m_deadline)) {
    case Platform::WaitResult::Ready:
        ec = {};
        return true;
    case Platform::WaitResult::TimedOut:
        ec = beast::error::timeout;
        return false;
    // A failed wait falls through and reports bad_descriptor.
    case Platform::WaitResult::Failed:
        break;
    }
    ec = net::error::bad_descriptor;
    return false;
}

void TimedSocket::connect(net::io_context& loop, const tcp::endpoint& endpoint, beast::error_code& ec)
{
    // A synchronous connect waits for ever on an unreachable address, so this one runs the
    // socket's own loop for the time that is left.
    bool done = false;
    m_socket.async_connect(endpoint, [&](const beast::error_code& result) {
        ec = result;
        done = true;
    });
    // The loop may have stopped after an earlier run, and it must be restarted before it runs
    // handlers again.
    loop.restart();
    // A deadline of time_point::max means no limit: the loop runs until the connect handler has
    // run.
    if (m_deadline == Clock::time_point::max()) {
        loop.run();
    } else {
        const auto now = Clock::now();
        // A deadline already past gives a zero duration, so the loop returns at once and the
        // connect counts as timed out.
        loop.run_for(m_deadline > now ? m_deadline - now : Clock::duration::zero());
    }
    // Closing cancels the pending connect; running the loop again lets its handler finish before
    // done and ec, which it holds by reference, go out of scope, and ec is then overwritten with
    // timeout.
    if (!done) {
        beast::error_code ignored;
        m_socket.close(ignored);
        loop.restart();
        loop.run();
        ec = beast::error::timeout;
    }
}

void teardown(beast::role_type role, TimedSocket& socket, beast::error_code& ec)
{
    // The server shuts its sending side before draining; the client drains first and shuts
    // afterwards.
    if (role == beast::role_type::server) {
        socket.socket().shutdown(net::socket_base::shutdown_send, ec);
        if (ec) {
            return;
        }
    }
    std::array<char, 2048> drain;
    for (;;) {
        // read_some waits only until the deadline, so a peer that never ends its side stops the
        // drain with ec set to timeout.
        socket.read_some(net::buffer(drain), ec);
        // End of file is the expected end of the drain, so it is cleared and the close follows.
        if (ec == net::error::eof) {
            ec = {};
            break;
        }
        if (ec) {
            return;
        }
    }
    if (role == beast::role_type::client) {
        socket.socket().shutdown(net::socket_base::shutdown_send, ec);
        if (ec) {
            return;
        }
    }
    socket.socket().close(ec);
}

} // namespace Quolen::Communication
