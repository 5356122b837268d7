// do_session: peer and origin checks, the handshake, then one answer per message, in the frame
// type of the message.
#include "communication/Session.hpp"

#include <exception>
#include <optional>
#include <string>

#include "app/Logger.hpp"
#include "app/Settings.hpp"
#include "communication/FailureLog.hpp"
#include "communication/PeerCheck.hpp"
#include "communication/TimedSocket.hpp"
#include "tools/Base64.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/Utf8.hpp"

namespace Quolen::Communication {

using App::logInfo;

namespace {

const char* const function = "do_session";

using Stream = websocket::stream<TimedSocket>;

// @return why the peer may not talk to the service; nullopt when it may.
std::optional<std::string> refusalOf(const tcp::socket& socket)
{
    beast::error_code ec;
    const tcp::endpoint local = socket.local_endpoint(ec);
    const tcp::endpoint peer = ec ? tcp::endpoint() : socket.remote_endpoint(ec);
    if (ec) {
        return ec.message();
    }
    if (!peerIsOnThisMachine(local, peer)) {
        return "the peer is not on this machine";
    }
    if (!peerIsThisUser(socket)) {
        return "the peer belongs to another user";
    }
    return std::nullopt;
}

// Reads the upgrade request and accepts it when its origin may use the service; a web page
// whose origin is not listed gets 403 and the connection ends.
// @return whether the WebSocket is open.
bool acceptHandshake(Stream& ws)
{
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    http::read(ws.next_layer(), buffer, parser);
    const auto& request = parser.get();
    if (!originAllowed(request, App::settingList("AllowedOrigins", {}))) {
        logInfo("Connection refused - {2} - Function - {1} - line: {0}", __LINE__, function,
                "origin not allowed: " + std::string(request[http::field::origin]));
        http::response<http::string_body> refusal{http::status::forbidden, request.version()};
        refusal.set(http::field::content_type, "text/plain");
        refusal.keep_alive(false);
        refusal.body() = "Origin not allowed";
        refusal.prepare_payload();
        http::write(ws.next_layer(), refusal);
        return false;
    }
    ws.accept(request);
    return true;
}

// The answer to one message: the transaction's answer, base64 when the message was.
std::string answerTo(const std::string& message)
{
    logInfo("Done. Message read - {2} - Function - {1} - line: {0}", __LINE__, function, message);
    const auto [wasBase64, text] = Tools::decodeIfBase64(message);
    if (wasBase64) {
        logInfo("Done. Normalized base64 message - {2} - Function - {1} - line: {0}", __LINE__, function, text);
    }
    const App::ControllerAnswer routed = answerRequest(text);
    // Only a transaction's answer is encoded; the road's own error answers go out plain.
    if (!wasBase64 || !routed.fromController) {
        return routed.text;
    }
    std::string encoded = Tools::encodeUnlessBase64(routed.text).second;
    logInfo("Reply message transformed into base64 - Base64: {2} - Function - {1} - line: {0}", __LINE__, function,
            encoded);
    return encoded;
}

void reply(Stream& ws, const std::string& answer, const ServiceLimits& limits)
{
    // The transaction may have used up the read's time; the write gets its own.
    ws.next_layer().expiresAfter(limits.message);
    ws.text(ws.got_text());
    // A peer fails the connection on a text frame that is not UTF-8; binary frames carry bytes.
    if (ws.got_text() && !Tools::isValidUtf8(answer)) {
        ws.write(net::buffer(Tools::withStrayBytesReplaced(answer)));
        return;
    }
    ws.write(net::buffer(answer));
}

void serveMessages(Stream& ws, const ServiceLimits& limits)
{
    for (;;) {
        beast::flat_buffer buffer;
        std::string errorText;
        logInfo("Waiting for new message - Function - {1} - line: {0}", __LINE__, function);
        ws.next_layer().expectMessage(limits.idle, limits.message);
        try {
            ws.read(buffer);
            logInfo("New message read - Function - {1} - line: {0}", __LINE__, function);
        } catch (const beast::system_error& e) {
            if (e.code() == websocket::error::closed) {
                logInfo("Closing connection during ws.read - {2} - Function - {1} - line: {0}", __LINE__, function,
                        e.code().message());
                return;
            }
            logInfo("Exception boost::system::system_error during ws.read - {2} - Function - {1} - line: {0}",
                    __LINE__, function, e.code().message());
            // A timeout, an oversized message or a broken connection leaves nothing to answer on.
            if (!ws.is_open()) {
                return;
            }
            errorText = Tools::makeErrorAnswer(e.code().message());
        } catch (const std::exception& e) {
            logInfo("Exception in ws.read function - session loop - {2} - Function - {1} - line: {0}", __LINE__,
                    function, e.what());
            errorText = Tools::makeErrorAnswer(e.what());
        } catch (...) {
            logInfo("Generic exception ws.read function in session loop - Function - {1} - line: {0}", __LINE__,
                    function);
            errorText = Tools::makeErrorAnswer("Generic exception ws.read function in session loop");
        }

        if (!errorText.empty()) {
            const std::string answer = Tools::encodeUnlessBase64(errorText).second;
            logInfo("Reply erro ws.read message: {2} - Function - {1} - line: {0}", __LINE__, function, answer);
            reply(ws, answer, limits);
            continue;
        }

        logInfo("reading new message - Function - {1} - line: {0}", __LINE__, function);
        std::string answer;
        try {
            answer = answerTo(beast::buffers_to_string(buffer.data()));
        } catch (const std::exception& e) {
            logInfo("Exception in session loop - {2} - Function - {1} - line: {0}", __LINE__, function, e.what());
            answer = Tools::makeErrorAnswer(e.what());
        }
        logInfo("Init reply message - {2} - Function - {1} - line: {0}", __LINE__, function, answer);
        reply(ws, answer, limits);
        logInfo("End reply message - {2} - Function - {1} - line: {0}", __LINE__, function, answer);
    }
}

} // namespace

void do_session(tcp::socket socket, ConnectionSlot slot, ServiceLimits limits)
{
    (void)slot; // held until the connection is gone
    try {
        logInfo("Init - {0}", function);
        if (const auto refusal = refusalOf(socket)) {
            logInfo("Connection refused - {2} - Function - {1} - line: {0}", __LINE__, function, *refusal);
        } else {
            Stream ws(std::move(socket));
            ws.next_layer().expiresAfter(limits.handshake);
            ws.auto_fragment(true);
            ws.read_message_max(maxMessageBytes);
            if (acceptHandshake(ws)) {
                logInfo("Accept the websocket handshake - Function - {1} - line: {0}", __LINE__, function);
                serveMessages(ws, limits);
            }
        }
    } catch (...) {
        logCurrentFailure(function, __LINE__);
    }
    try {
        logInfo("End - {0}", function);
    } catch (...) {
    }
}

} // namespace Quolen::Communication
