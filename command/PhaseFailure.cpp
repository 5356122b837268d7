// Names of the phases and the generic failure texts of a command phase.
#include "command/PhaseFailure.hpp"

#include "app/Logger.hpp"

#include <stdexcept>

namespace Quolen::Command {

const char* phaseName(Phase phase)
{
    // Rollback leaves the switch and takes the final return, as does any value outside the
    // enumeration.
    switch (phase) {
    case Phase::configure: return "configureTransaction";
    case Phase::validate: return "validateTransaction";
    case Phase::execute: return "executeTransaction";
    case Phase::commit: return "commitTransaction";
    case Phase::rollback: break;
    }
    return "rollbackTransaction";
}

void throwGenericPhaseFailure(const std::string& prefix, const std::string& phase)
{
    try {
        // Rethrows the exception being handled so the handlers below can sort it; without one
        // being handled, std::terminate is called.
        throw;
    } catch (const std::exception& error) {
        // With prefix "Sign", phase "executeTransaction" and a cause whose text is "bad", the text
        // is "Sign - executeTransaction - exception - bad".
        throw Exceptions::CommandException(prefix + " - " + phase + " - exception - " + Exceptions::messageOf(error));
    } catch (...) {
        throw Exceptions::CommandException(prefix + " - " + phase + " - Erro não identificado");
    }
}

void refuseRequest(const std::string& logText, const char* phase, int line, const std::string& message)
{
    // {0} takes the caller's line and {1} the phase, so the log names where the refusal was
    // decided.
    App::logInfo("Throw - " + logText + " - Function - {1} - line: {0}", line, phase);
    throw std::invalid_argument(message);
}

} // namespace Quolen::Command
