// The in-process road of a request under the "defaultwebext" strategy.
#pragma once

#include <string>

namespace Quolen::App {

/// Runs one request (already decoded from base64) to its transaction in this process.
/// @return the answer text; failures arrive as error answers. Never raises.
std::string runDefaultStrategyToWebExtension(std::string request);

} // namespace Quolen::App
