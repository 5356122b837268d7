// One way for every test helper to run a command-line tool and read its output.
#include "ShellCommand.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace QuolenTest {

ShellCommandResult runShellCommand(const std::string& line)
{
    // The parentheses make the redirections apply to the whole line, even when it holds ";" or
    // pipes.
    const std::string command = "(" + line + ") </dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + line);
    }
    ShellCommandResult result;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        result.output.append(buffer, read);
    }
    // pclose gives a wait status, not an exit code: "exit 1" yields 256. Only 0 means success.
    result.status = pclose(pipe);
    return result;
}

std::string shellQuoted(const std::string& argument)
{
    // Each ' becomes '\'' (close the quotes, an escaped quote, reopen), so "it's" becomes
    // 'it'\''s'. An empty argument becomes ''.
    std::string quoted = "'";
    for (char c : argument) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

} // namespace QuolenTest
