// Short names for the network libraries, as the service and the forwarding client use them.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "tools/ReadStrategy.hpp"

namespace Quolen::Communication {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

/// The largest message either side takes: the same bound as the host's native-messaging frames.
constexpr std::size_t maxMessageBytes = Tools::maxMessageLength;

} // namespace Quolen::Communication
