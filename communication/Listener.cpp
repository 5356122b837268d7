// listenLoop: accept, check the limit, start the connection's thread; survive what is transient.
#include "communication/Listener.hpp"

#include <chrono>
#include <exception>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/Logger.hpp"
#include "communication/FailureLog.hpp"
#include "communication/Session.hpp"

namespace Quolen::Communication {

using App::logInfo;

namespace {

const char* const function = "operator ()";

// Failures of one accept that say nothing about the listening socket: a connection that went
// away before it was taken, or descriptors, buffers or memory that are short for a moment.
bool isTransient(const beast::error_code& ec)
{
    using boost::system::errc::errc_t;
    for (const errc_t passing : {errc_t::too_many_files_open, errc_t::too_many_files_open_in_system,
                                 errc_t::connection_aborted, errc_t::no_buffer_space, errc_t::not_enough_memory,
                                 errc_t::interrupted, errc_t::protocol_error, errc_t::operation_would_block}) {
        if (ec == boost::system::errc::make_error_condition(passing)) {
            return true;
        }
    }
    return false;
}

std::string endpointText(const tcp::endpoint& endpoint)
{
    std::ostringstream text;
    text << endpoint;
    return text.str();
}

} // namespace

ServerListener::ServerListener(std::shared_ptr<net::io_context> loop, const tcp::endpoint& endpoint,
                               ServiceLimits limits)
    : m_loop(std::move(loop)), m_acceptor(*m_loop), m_limits(limits)
{
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(net::socket_base::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(net::socket_base::max_listen_connections);
}

void ServerListener::startThread(ServerListener listener)
{
    listenerStarted();
    try {
        std::thread(std::move(listener)).detach();
    } catch (...) {
        listenerEnded();
        throw;
    }
}

void ServerListener::operator()()
{
    try {
        logInfo("Init - {0}", function);
        for (;;) {
            tcp::socket socket(*m_loop);
            beast::error_code ec;
            m_acceptor.accept(socket, ec);
            if (ec && isTransient(ec)) {
                logInfo("Exception boost::system::system_error - {2} - Function - {1} - line: {0}", __LINE__,
                        function, ec.message());
                // Out of descriptors the same call fails again at once: give sessions time to end.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            if (ec) {
                throw beast::system_error(ec);
            }
            const tcp::endpoint remote = socket.remote_endpoint(ec);
            logInfo("Connection accepted - Remote Endpoint {1} - {0}", function, ec ? ec.message() : endpointText(remote));
            ConnectionSlot slot = ConnectionSlot::take(m_limits.maxConnections);
            if (!slot) {
                logInfo("Connection refused - {2} - Function - {1} - line: {0}", __LINE__, function,
                        "too many open connections");
                continue; // the socket closes here
            }
            logInfo("Creating session thread for the new connection - {0}", function);
            try {
                std::thread(do_session, std::move(socket), std::move(slot), m_limits).detach();
            } catch (const std::system_error& e) {
                // No thread: the connection is dropped with its slot, the listener goes on.
                logInfo("Exception - {2} - Function - {1} - line: {0}", __LINE__, function, e.what());
                continue;
            }
            logInfo("Done. New session thread created - {0}", function);
        }
    } catch (...) {
        logCurrentFailure(function, __LINE__);
    }
    logInfo("End - {0}", function);
    listenerEnded();
}

} // namespace Quolen::Communication
