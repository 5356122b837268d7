// The host's WebSocket client: one request to the local service, its one answer back.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace Quolen::Communication {

/// The request never reached the service: the connection or the WebSocket handshake failed, or
/// the listener belongs to another user. Sending it again cannot make a command run twice.
class ServiceUnreachable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Sends one message to the WebSocket service at host:port (text frames) and returns its one
/// answer, then closes the connection normally; an answer already read is kept when the close
/// fails. The connection and handshake get 10 seconds; the answer gets answerLimit.
/// @param host the text of an IP address; no name is resolved.
/// @param port decimal text, read as portNumber reads it.
/// @throws ServiceUnreachable before the message was written (with the network library's
/// message); std::runtime_error once it was written: the service closed the connection instead
/// of answering, the answer was over 64 MiB, took longer than answerLimit, or the connection broke.
std::string sendMsgToServer(std::string host, std::string port, std::string message,
                            std::chrono::milliseconds answerLimit = std::chrono::seconds(60));

} // namespace Quolen::Communication
