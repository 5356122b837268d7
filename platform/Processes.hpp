// Starting programs and looking for running ones.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Quolen::Platform {

/// What a captured run gives back.
struct CapturedRun {
    int startError = 0;  ///< 0, or the errno of a program that could not be started
    std::string output;  ///< its standard output, at most the byte limit
};

/// Runs a program (found through PATH when the name holds no "/") with its standard input
/// on /dev/null, its standard error discarded and its standard output captured until it
/// closes it, then reaps it. No descriptor of ours is inherited.
/// @param arguments the program name followed by its arguments; no shell is involved.
/// @param outputLimit bytes kept; the rest is read and dropped so the program never blocks.
CapturedRun runAndCapture(const std::vector<std::string>& arguments, std::size_t outputLimit = 16 * 1024 * 1024);

/// Starts a program (by its path; its own name, argument 0, is the path's file name) in its own
/// session, with the given working folder and standard input on
/// /dev/null; standard output and error go to the given descriptors when both are >= 0, else
/// to /dev/null. Waits up to waitSeconds for it to end (early if it does).
/// @return 0 once started, else the errno of the failure.
int startDetached(const std::string& path, const std::vector<std::string>& arguments, const std::string& workingFolder,
                  unsigned waitSeconds, int outputDescriptor = -1, int errorDescriptor = -1);

/// @return whether a running process's program file name (the last element of its first
/// command-line word, /proc/<pid>/cmdline) equals name exactly.
bool isProcessRunning(const std::string& name, const std::string& procRoot = "/proc");

/// @return the ids of the running processes of this process's effective user whose program is
/// the file at programPath (the same file, however it was named or linked; a program replaced
/// since it started is another file). Empty when that file does not exist.
std::vector<int> processesRunningProgram(const std::string& programPath, const std::string& procRoot = "/proc");

} // namespace Quolen::Platform
