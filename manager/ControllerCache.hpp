// findOrCreateController: the steps both controller factories share, with their own texts.
#pragma once

#include "app/Logger.hpp"
#include "manager/ProcessLifetime.hpp"
#include "tools/JsonException.hpp"

#include <exception>
#include <map>
#include <memory>
#include <string>

namespace Quolen::Manager {

/// The log and failure texts of one factory.
struct ControllerFactoryTexts {
    const char* function; ///< the factory's name, for "Init - {0}" and "End - {0}"
    bool logsInit;        ///< whether it writes "Init - {0}"
    const char* trying;   ///< e.g. "Trying to create FrontController - {0}"
    const char* reused;   ///< e.g. "Done. FrontController reused - {0}"
    const char* created;  ///< e.g. "Done. FrontController created for the first time - {0}"
    const char* parseFailure; ///< JsonException text when the request does not parse
    const char* otherFailure; ///< JsonException text for any other standard exception
};

/// The front-end protocol a request names in "Service".
struct RequestProtocol {
    std::string strategy; ///< "strategy" as it stands (empty when missing)
    std::string cacheKey; ///< "strategy" followed by "vesion", as they stand
    bool known;           ///< WebExtension version 1, ASCII letters compared without case
};

/// Parses @p request and reads its protocol; logs @p trying with the strategy.
/// @throws Quolen::Exceptions::JsonException when it does not parse, Json::LogicError when
///         "Service" or its members are of the wrong kind.
RequestProtocol readRequestProtocol(const std::string& request, const char* trying);

/// @return the cached controller for the request's protocol, or a new one made with @p create
///         (kept for the life of the process and cached under the request's key); null when the
///         request names another protocol than WebExtension version 1.
/// @throws Quolen::Exceptions::JsonException with texts.parseFailure when the request does not
///         parse, with texts.otherFailure for any other standard exception.
template <typename Controller, typename Create>
Controller* findOrCreateController(std::map<std::string, Controller*>& cache, const std::string& request,
                                   const ControllerFactoryTexts& texts, Create create)
{
    if (texts.logsInit) {
        App::logInfo("Init - {0}", texts.function);
    }
    try {
        const RequestProtocol protocol = readRequestProtocol(request, texts.trying);
        Controller* controller = nullptr;
        if (protocol.known) {
            const auto cached = cache.find(protocol.cacheKey);
            if (cached != cache.end()) {
                App::logInfo(texts.reused, protocol.strategy);
                controller = cached->second;
            } else {
                App::logInfo(texts.created, protocol.strategy);
                controller = keepForProcessLifetime(create());
                cache[protocol.cacheKey] = controller;
            }
        }
        App::logInfo("End - {0}", texts.function);
        return controller;
    } catch (const Exceptions::JsonException& error) {
        App::logInfo("Exception - {2} - Function - {1} - line: {0}", __LINE__, texts.function, error.what());
        throw Exceptions::JsonException(texts.parseFailure);
    } catch (const std::exception& error) {
        App::logInfo("Exception - {2} - Function - {1} - line: {0}", __LINE__, texts.function, error.what());
        throw Exceptions::JsonException(texts.otherFailure);
    }
}

} // namespace Quolen::Manager
