// The log lines of a failing phase, for the commands whose phases log what they caught.
#pragma once

#include "command/PhaseFailure.hpp"

#include <string>
#include <utility>

namespace Quolen::Command {

/// The log line of a standard exception that a phase caught: {2} is its text, {1} the phase,
/// {0} the source line of the phase that caught it.
inline constexpr const char* kCaughtExceptionLog = "Exception - {2} - Function - {1} - line: {0}";

/// Logs the exception being handled: a standard exception with @p exceptionFormat
/// (kCaughtExceptionLog unless a command words it its own way) and its text, anything else as
/// "<prefix> - <phase> - Erro não identificado". @p line is the caller's source line, not
/// this helper's. Call only from a catch block; never throws.
void logCaughtFailure(const std::string& prefix, const char* phase, int line,
                      const char* exceptionFormat = kCaughtExceptionLog) noexcept;

/// @return work wrapped so that whatever it throws is logged (logCaughtFailure, with @p line,
///         the source line of the phase that runs it) and rethrown: the phase body of a command
///         whose failures go to the log before the answer.
template <typename Work>
auto loggingFailures(const std::string& prefix, Phase phase, Work&& work, int line,
                     const char* exceptionFormat = kCaughtExceptionLog)
{
    return [&prefix, phase, line, exceptionFormat, work = std::forward<Work>(work)]() mutable {
        try {
            work();
        } catch (...) {
            logCaughtFailure(prefix, phaseName(phase), line, exceptionFormat);
            throw;
        }
    };
}

} // namespace Quolen::Command
