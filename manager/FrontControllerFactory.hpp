// createFrontController: chooses the front controller of a request's protocol.
#pragma once

#include "manager/QuolenFrontController.hpp"

#include <map>
#include <string>

namespace Quolen::Manager {

/// Front controllers by "strategy" + "vesion". The cache does not own them: a controller lives
/// until the process ends, whoever drops the cache.
using FrontControllerCache = std::map<std::string, QuolenFrontController*>;

/// @return the controller of the request's "Service" (cached in @p cache, or created and cached),
///         or null when it names another protocol than WebExtension version 1.
/// @throws Quolen::Exceptions::JsonException "Failed to parse message - Factory Front Controller"
///         when the request does not parse, "Failed to create Factory Front Controller" on any
///         other standard exception.
QuolenFrontController* createFrontController(FrontControllerCache& cache, const std::string& request);

} // namespace Quolen::Manager
