// The log lines of a failing phase, for the commands whose phases log what they caught.
#pragma once

#include "command/PhaseFailure.hpp"

#include <string>
#include <utility>

namespace Quolen::Command {

/// Logs the exception being handled: a standard exception as
/// "Exception - {2} - Function - {1} - line: {0}" with its text, anything else as
/// "<prefix> - <phase> - Erro não identificado". Call only from a catch block; never throws.
void logCaughtFailure(const std::string& prefix, const char* phase, int line) noexcept;

/// @return work wrapped so that whatever it throws is logged (logCaughtFailure) and rethrown:
///         the phase body of a command whose failures go to the log before the answer.
template <typename Work>
auto loggingFailures(const std::string& prefix, Phase phase, Work&& work)
{
    return [&prefix, phase, work = std::forward<Work>(work)]() mutable {
        try {
            work();
        } catch (...) {
            logCaughtFailure(prefix, phaseName(phase), __LINE__);
            throw;
        }
    };
}

} // namespace Quolen::Command
