// Runs a command line of a test through the shell and collects what it printed.
#pragma once

#include <string>

namespace QuolenTest {

struct ShellCommandResult {
    int status = -1;    ///< 0 when the command succeeded (else the wait status pclose gave)
    std::string output; ///< standard output and standard error, interleaved as written
};

/// Runs line with "sh -c", standard input from /dev/null and standard error joined to
/// standard output. The caller quotes whatever needs it (shellQuoted).
/// @throws std::runtime_error when the shell cannot be started.
ShellCommandResult runShellCommand(const std::string& line);

/// argument in single quotes, safe to pass to the shell whatever it holds.
std::string shellQuoted(const std::string& argument);

} // namespace QuolenTest
