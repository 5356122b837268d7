// Reading the front-end protocol of a request for the controller factories.
#include "manager/ControllerCache.hpp"

#include "tools/JsonHelpers.hpp"

namespace Quolen::Manager {

namespace {

/// Upper-cases ASCII letters only; other bytes (UTF-8 included) stay.
std::string upperAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

} // namespace

RequestProtocol readRequestProtocol(const std::string& request, const char* trying)
{
    const Json::Value document = Tools::parseRequest(request);
    // A missing "Service" reads as null, whose members read as empty texts.
    const Json::Value& service = document["Service"];
    RequestProtocol protocol;
    protocol.strategy = Tools::getJsonString("strategy", service);
    const std::string version = Tools::getJsonString("vesion", service);
    logInfo(trying, protocol.strategy);
    protocol.cacheKey = protocol.strategy + version;
    protocol.known = upperAscii(protocol.strategy) == "WEBEXTENSION" && upperAscii(version) == "1";
    return protocol;
}

} // namespace Quolen::Manager
