// createCommand: the command factory, the only place that knows every command class.
#pragma once

#include "command/WebExtensionCommand.hpp"

#include <string>

namespace Quolen::Manager {

/// Creates the command of a transaction name (exact, case-sensitive).
/// @return an owning pointer to a new command; null for an unknown name, for a transaction
///         whose command is not registered, or when creating it raised a standard exception.
Command::WebExtensionCommand* createCommand(std::string name);

} // namespace Quolen::Manager
