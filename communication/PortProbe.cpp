// The one-second port probe: an asynchronous connect raced against a timer on a loop of its own.
#include "communication/PortProbe.hpp"

#include <chrono>
#include <cstdlib>
#include <exception>

#include <boost/asio/steady_timer.hpp>

#include "app/Logger.hpp"
#include "communication/FailureLog.hpp"
#include "communication/Net.hpp"

namespace Quolen::Communication {

using App::logInfo;

std::uint16_t portNumber(const std::string& text)
{
    // strtol, not atoi: the same value for every text atoi reads, without its overflow.
    return static_cast<std::uint16_t>(std::strtol(text.c_str(), nullptr, 10));
}

bool accepting_connections(std::string host, std::uint16_t port, bool inService)
{
    static const char* const function = "accepting_connections";
    if (inService) {
        logInfo("Init - {0}", function);
    }
    bool accepted = false;
    try {
        net::io_context loop;
        tcp::socket socket(loop);
        const tcp::endpoint endpoint(net::ip::make_address(host), port);
        net::steady_timer timer(loop, std::chrono::seconds(1));
        timer.async_wait([&socket](const beast::error_code&) {
            beast::error_code cancelled;
            socket.cancel(cancelled);
            if (cancelled) {
                throw beast::system_error(cancelled, "cancel");
            }
        });
        socket.async_connect(endpoint, [&accepted](const beast::error_code& ec) { accepted = !ec; });
        loop.run();
    } catch (...) {
        logCurrentFailure(function, __LINE__);
    }
    if (inService) {
        logInfo("End - {0}", function);
    }
    return accepted;
}

} // namespace Quolen::Communication
