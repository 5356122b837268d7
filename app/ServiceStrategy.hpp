// The host's road under the "websocket" strategy: the service program's start and the
// answer of every request but "QuolenConfig".
#pragma once

#include <string>

namespace Quolen::Tools {
class WriteStrategy;
}

namespace Quolen::App {

/// Makes sure the service program runs and its port accepts connections.
/// @return true when it does.
bool startServerAndConnect(std::string ip, std::string port);

/// What the road needs to answer one request under the "websocket" strategy.
struct ServiceRequest {
    std::string transactionName;
    std::string rawRequest; ///< as read, base64 or not
    bool wasBase64 = false;
    std::string ip;
    std::string port;
};

/// Answers a request other than "QuolenConfig" under the "websocket" strategy.
/// @return true when the answer was written here and the process is done; false when the
/// caller writes answerText or errorText by its output rules.
bool answerOnServiceStrategy(const ServiceRequest& request, Quolen::Tools::WriteStrategy& writer,
                             std::string& answerText, std::string& errorText);

} // namespace Quolen::App
