// runTransaction: drives one transaction's command through its phases and makes its answer.
#pragma once

#include "command/Command.hpp"
#include "command/WebExtensionCommand.hpp"

#include <functional>
#include <string>

namespace Quolen::Manager {

/// Makes the command of a transaction name: an owning pointer, or null.
using CommandCreator = std::function<Command::WebExtensionCommand*(std::string)>;

/// The runner of transaction @p name: creates its command with @p create, subscribes
/// @p observer, then runs validate, configure, execute, commit and, after a commit that gave an
/// answer, rollback, each reading @p request (none can change it).
/// @return the commit's answer, or the command's error answer: "Resultado <Phase> não experado"
///         for a refusal, the exception's text for a standard exception, and
///         "Generic Exception in transaction <name>" for anything else. When no command can be
///         made, the error answer "Command not available for transaction <name>".
///         Raises nothing of its own.
std::string runTransaction(const std::string& name, const std::string& request, Command::Observer observer,
                           const CommandCreator& create);

/// runTransaction with the command factory (createCommand).
std::string runTransaction(const std::string& name, const std::string& request, Command::Observer observer);

} // namespace Quolen::Manager
