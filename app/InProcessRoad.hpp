// The in-process road of a request under the "defaultwebext" strategy.
#pragma once

#include <string>

#include "manager/FrontControllerFactory.hpp"

namespace Quolen::App {

/// What the controllers gave for one request.
struct ControllerAnswer {
    std::string text;
    /// true when a front controller answered; false for the error answers of a request that names
    /// no known protocol or of a failure on the way.
    bool fromController = false;
};

/// Runs one decoded request through the front controller of @p cache (created there when
/// missing), its doPost and its doGet, logging under @p function. Failures become error answers.
/// The request is parsed once on the way (a RequestReadingScope) and handed on, not copied: pass
/// it moved when it is large. The caller makes sure no other thread uses the cache or the
/// controllers meanwhile. Never raises.
ControllerAnswer answerThroughFrontController(Manager::FrontControllerCache& cache, std::string request,
                                              const char* function);

/// Runs one request (already decoded from base64) to its transaction in this process.
/// @return the answer text; failures arrive as error answers. Never raises.
std::string runDefaultStrategyToWebExtension(std::string request);

} // namespace Quolen::App
