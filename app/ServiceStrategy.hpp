// The host's road under the "websocket" strategy: the service program's start and the
// answer of every request but "QuolenConfig".
#pragma once

#include <string>

namespace Quolen::Tools {
class WriteStrategy;
}

namespace Quolen::App {

/// Makes sure the service program runs and its port accepts connections: starts the program
/// that "ServerName" names beside the executable (a plain file name; nothing else is ever
/// started) unless a process of this user already runs that very file, then probes the port.
/// @return true when the port accepts; false when there is no configuration or program, the
/// program cannot be started, or two probes fail.
/// @throws what reading "ServerName" raises (a member of the wrong type).
bool startServerAndConnect(std::string ip, std::string port);

/// What the road needs to answer one request under the "websocket" strategy.
struct ServiceRequest {
    std::string transactionName;
    std::string rawRequest; ///< as read, base64 or not
    bool wasBase64 = false;
    std::string ip;
    std::string port;
};

/// Answers a request other than "QuolenConfig" under the "websocket" strategy: "LightPing" with
/// the local date and time, any other by forwarding the raw request to the local service, sent
/// again (up to five times, a second apart) only while it was not delivered.
/// @return true when the answer was written here and the process is done; false when the
/// caller writes answerText or errorText by its output rules.
bool answerOnServiceStrategy(const ServiceRequest& request, Quolen::Tools::WriteStrategy& writer,
                             std::string& answerText, std::string& errorText);

} // namespace Quolen::App
