// The phases of a command and the one place that turns a phase's failure into a CommandException.
#pragma once

#include "tools/CommandException.hpp"

#include <exception>
#include <string>
#include <type_traits>

namespace Quolen::Command {

enum class Phase { configure, validate, execute, commit, rollback };

/// @return the phase's operation name as the failure texts and log lines write it,
///         e.g. "configureTransaction".
const char* phaseName(Phase phase);

/// The texts for a failure that is not InitError: a standard exception gives
/// "<prefix> - <phase> - exception - <what>", anything else "<prefix> - <phase> - Erro não identificado".
/// Call only from inside a catch block.
/// @throws Quolen::Exceptions::CommandException always.
[[noreturn]] void throwGenericPhaseFailure(const std::string& prefix, const std::string& phase);

/// Refuses a request: logs "Throw - <logText> - Function - {1} - line: {0}" (@p phase, @p line)
/// and throws std::invalid_argument with @p message, the text the page gets.
[[noreturn]] void refuseRequest(const std::string& logText, const char* phase, int line, const std::string& message);

/// Rethrows the exception being handled as a CommandException whose text names the command
/// (@p prefix), the phase and the cause. When InitError is a type, an exception of that type gives
/// "<prefix> - <phase> - InitException - <what>"; the rest is as throwGenericPhaseFailure.
/// A CommandException cause keeps its own prefix, so messages nest. Call only from a catch block.
/// @throws Quolen::Exceptions::CommandException always.
template <typename InitError = void>
[[noreturn]] void throwPhaseFailure(const std::string& prefix, const std::string& phase)
{
    if constexpr (!std::is_void_v<InitError>) {
        try {
            throw;
        } catch (const InitError& error) {
            throw Exceptions::CommandException(prefix + " - " + phase + " - InitException - " + error.what());
        } catch (...) {
            throwGenericPhaseFailure(prefix, phase);
        }
    } else {
        throwGenericPhaseFailure(prefix, phase);
    }
}

} // namespace Quolen::Command
