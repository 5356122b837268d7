// Reading the front-end protocol of a request for the controller factories.
#include "manager/ControllerCache.hpp"

#include "tools/JsonHelpers.hpp"
#include "tools/RequestReading.hpp"
#include "tools/TextCase.hpp"

namespace Quolen::Manager {

RequestProtocol readRequestProtocol(const std::string& request, const char* trying)
{
    const Tools::RequestDocument document = Tools::readRequest(request);
    // A missing "Service" reads as null, whose members read as empty texts.
    const Json::Value& service = (*document)["Service"];
    RequestProtocol protocol;
    protocol.strategy = Tools::getJsonString("strategy", service);
    const std::string version = Tools::getJsonString("vesion", service);
    App::logInfo(trying, protocol.strategy);
    protocol.cacheKey = protocol.strategy + version;
    protocol.known = Tools::toUpperAscii(protocol.strategy) == "WEBEXTENSION" && Tools::toUpperAscii(version) == "1";
    return protocol;
}

} // namespace Quolen::Manager
