// Runs a program to completion with given standard input, environment and folder, under a time limit.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Quolen::Platform {

struct ChildRun {
    int startError = 0;      ///< 0, or the errno of a program that could not be started
    bool timedOut = false;   ///< killed after the time limit
    int exitStatus = -1;     ///< the exit status; -1 when it ended by a signal
    int signal = 0;          ///< the signal that ended it, else 0
    std::string output;      ///< all of its standard output
    std::string errorOutput; ///< all of its standard error
    long peakMemoryKiB = 0;  ///< its peak resident memory
};

/// Starts arguments[0] (a path) with the environment of this process changed by the overrides
/// (a value of std::nullopt removes the variable), in workingFolder, writes input to its
/// standard input and closes it, and reads both outputs until it ends or the time limit
/// passes (then it is killed). Broken-pipe signals are ignored process-wide from then on, so a
/// child that stops reading early cannot end the caller.
ChildRun runWithInput(const std::vector<std::string>& arguments, const std::string& input,
                      const std::map<std::string, std::optional<std::string>>& environmentOverrides,
                      const std::string& workingFolder, std::chrono::milliseconds timeLimit);

/// A program started in the background: the environment of this process changed by the
/// overrides, the working folder given, standard input on /dev/null, standard output and error
/// appended to outputFile (or /dev/null when it is empty). Whoever starts one owns it: the
/// destructor kills it (SIGKILL) if it still runs and reaps it.
class BackgroundChild {
public:
    /// @throws std::system_error when the program cannot be started.
    BackgroundChild(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::optional<std::string>>& environmentOverrides,
                    const std::string& workingFolder, const std::string& outputFile = "");
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

    int pid() const { return m_pid; }

    /// Waits up to timeLimit for the program to end by itself.
    /// @return its exit status (-1 when a signal ended it), or nullopt while it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds timeLimit);

private:
    int m_pid = -1;
    std::optional<int> m_exitStatus;
};

/// Ends the process with that id (SIGKILL). Meant for a process this one started indirectly,
/// such as a program a child started in its own session; it is not reaped here.
void killProcess(int pid);

} // namespace Quolen::Platform
