// sendMsgToServer: connect, handshake, check whose listener it is, write, read, close.
#include "communication/ForwardingClient.hpp"

#include <exception>

#include "app/Logger.hpp"
#include "communication/Net.hpp"
#include "communication/PeerCheck.hpp"
#include "communication/PortProbe.hpp"
#include "communication/TimedSocket.hpp"

namespace Quolen::Communication {

using App::logInfo;

namespace {

const char* const function = "sendMsgToServer";
constexpr std::chrono::seconds connectionLimit{10};

// Logs a network failure and turns it into the exception of its kind, with the code's message.
template <typename Failure>
[[noreturn]] void fail(const beast::error_code& ec, int line)
{
    logInfo("Exception boost::system::system_error - {2} - Function - {1} - line: {0}", line, function, ec.message());
    throw Failure(ec.message());
}

} // namespace

std::string sendMsgToServer(std::string host, std::string port, std::string message,
                            std::chrono::milliseconds answerLimit)
{
    try {
        net::io_context loop;
        websocket::stream<TimedSocket> ws(loop);
        TimedSocket& link = ws.next_layer();
        beast::error_code ec;

        const tcp::endpoint endpoint(net::ip::make_address(host, ec), portNumber(port));
        if (ec) {
            fail<ServiceUnreachable>(ec, __LINE__);
        }
        link.expiresAfter(connectionLimit);
        link.connect(loop, endpoint, ec);
        if (!ec) {
            ws.handshake(host, "/", ec);
        }
        if (ec) {
            fail<ServiceUnreachable>(ec, __LINE__);
        }
        // Whoever holds the port first must not receive this user's requests.
        if (!peerIsThisUser(link.socket())) {
            logInfo("Exception - {2} - Function - {1} - line: {0}", __LINE__, function, otherUserListener);
            throw ServiceUnreachable(otherUserListener);
        }

        ws.read_message_max(maxMessageBytes);
        ws.text(true);
        link.expiresAfter(answerLimit);
        ws.write(net::buffer(message), ec);
        if (ec) {
            fail<std::runtime_error>(ec, __LINE__);
        }
        beast::flat_buffer answer;
        ws.read(answer, ec);
        if (ec) {
            // A close instead of an answer is a failure too: its text is no answer.
            if (ec == websocket::error::closed) {
                logInfo("Closing connection - {2} - Function - {1} - line: {0}", __LINE__, function, ec.message());
                throw std::runtime_error(ec.message());
            }
            fail<std::runtime_error>(ec, __LINE__);
        }
        link.expiresAfter(connectionLimit);
        ws.close(websocket::close_code::normal, ec); // the answer stands whatever the close gives
        return beast::buffers_to_string(answer.data());
    } catch (const std::runtime_error&) {
        throw; // raised above, with its line logged
    } catch (const std::exception& e) {
        logInfo("Exception - {2} - Function - {1} - line: {0}", __LINE__, function, e.what());
        throw;
    } catch (...) {
        logInfo("Generic Exception - Function - {1} - line: {0}", __LINE__, function);
        throw std::runtime_error("Generic excption in sendMsgToServer");
    }
}

} // namespace Quolen::Communication
