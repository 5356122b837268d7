// Stand-in for the "websocket" strategy until the forwarding client and the service start exist:
// nothing is started and every request gets an error answer.
#include "app/ServiceStrategy.hpp"

#include "tools/JsonHelpers.hpp"

namespace Quolen::App {

bool startServerAndConnect(std::string, std::string)
{
    return false;
}

bool answerOnServiceStrategy(const ServiceRequest&, Quolen::Tools::WriteStrategy&, std::string&, std::string& errorText)
{
    errorText = Quolen::Tools::makeErrorAnswer("The websocket strategy is not available in this build yet");
    return false;
}

} // namespace Quolen::App
