// Failure lines of the logging commands.
#include "command/PhaseLog.hpp"

#include "app/Logger.hpp"

#include <exception>

namespace Quolen::Command {

void logCaughtFailure(const std::string& prefix, const char* phase, int line, const char* exceptionFormat) noexcept
{
    try {
        try {
            throw;
        } catch (const std::exception& error) {
            App::logInfo(exceptionFormat, line, phase, error.what());
        } catch (...) {
            App::logInfo(prefix + " - " + phase + " - Erro não identificado");
        }
    } catch (...) {
        // A log that cannot be written must not replace the phase's own failure.
    }
}

} // namespace Quolen::Command
