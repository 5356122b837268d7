// A child with three pipes driven by poll(2): input is fed while output is drained, so
// neither side can block the other however much they write.
#include "platform/ChildProcess.hpp"

#include "platform/BrokenPipe.hpp"

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, read by mergedEnvironment as the base for the child's environment.
extern char** environ;

namespace Quolen::Platform {

namespace {

// Owns both ends of one pipe and closes whatever is still open when it is destroyed. O_CLOEXEC
// keeps the ends out of the child except where dup2 puts them on 0, 1 or 2.
class Pipe {
public:
    Pipe()
    {
        // On failure both ends become -1, and valid() reports false.
        if (::pipe2(m_ends, O_CLOEXEC) != 0) {
            m_ends[0] = m_ends[1] = -1;
        }
    }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool valid() const { return m_ends[0] >= 0; }
    int end(int i) const { return m_ends[i]; }
    // Can be called more than once; every call after the first does nothing.
    void closeEnd(int i)
    {
        if (m_ends[i] >= 0) {
            ::close(m_ends[i]);
            m_ends[i] = -1;
        }
    }

private:
    int m_ends[2];
};

// Example: with overrides {"LANG": "C", "HOME": nullopt}, every inherited LANG and HOME entry is
// dropped and "LANG=C" is appended, so the child has no HOME. An entry without '=' is matched by
// its whole text.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::optional<std::string>>& overrides)
{
    std::vector<std::string> merged;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (overrides.find(name) == overrides.end()) {
            merged.push_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        if (value) {
            merged.push_back(name + "=" + *value);
        }
    }
    return merged;
}

// The pointers point into texts, so texts must outlive them and must not change size; the trailing
// nullptr ends the list as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// Finishes the file actions (closing every other descriptor, changing to the working folder),
// starts arguments[0] with the merged environment, and releases the actions.
// @return 0 with pid set, or the error number of the start.
int spawnWith(posix_spawn_file_actions_t& actions, const std::vector<std::string>& arguments,
              const std::map<std::string, std::optional<std::string>>& environmentOverrides,
              const std::string& workingFolder, pid_t& pid)
{
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!workingFolder.empty()) {
        ::posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    }
    // Copied because pointers needs writable data, while arguments is const.
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environmentTexts = mergedEnvironment(environmentOverrides);
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<char*> envp = pointers(environmentTexts);
    // posix_spawn does not search PATH, so arguments[0] must be a path to the program.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

} // namespace

ChildRun runWithInput(const std::vector<std::string>& arguments, const std::string& input,
                      const std::map<std::string, std::optional<std::string>>& environmentOverrides,
                      const std::string& workingFolder, std::chrono::milliseconds timeLimit)
{
    // With SIGPIPE ignored, writing to a child that closed its stdin fails with EPIPE, which the
    // loop below treats as "stop feeding".
    ignoreBrokenPipe();
    ChildRun run;
    Pipe in, out, err;
    if (arguments.empty() || !in.valid() || !out.valid() || !err.valid()) {
        // errno here comes from the pipe2 that failed.
        run.startError = arguments.empty() ? EINVAL : errno;
        return run;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in.end(0), STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, out.end(1), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, err.end(1), STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = spawnWith(actions, arguments, environmentOverrides, workingFolder, pid);
    // The parent closes the child's ends; otherwise the output pipes would never reach
    // end-of-file, because the parent would still hold a writer.
    in.closeEnd(0);
    out.closeEnd(1);
    err.closeEnd(1);
    if (spawned != 0) {
        run.startError = spawned;
        return run;
    }
    ::fcntl(in.end(1), F_SETFL, O_NONBLOCK);
    if (input.empty()) {
        // Empty input gives the child end-of-file at once.
        in.closeEnd(1);
    }

    std::size_t written = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    char buffer[65536];
    // Runs until both output pipes reach end-of-file or fail, or until the time limit is hit.
    while (out.end(0) >= 0 || err.end(0) >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // On timeout the child is killed, and the wait below reaps it, so signal becomes SIGKILL.
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // poll ignores entries whose fd is negative, so a closed end simply stops being watched.
        pollfd fds[3] = {{out.end(0), POLLIN, 0}, {err.end(0), POLLIN, 0}, {in.end(1), POLLOUT, 0}};
        // Waits at most a second per round so the deadline is checked again; an EINTR just starts
        // the next round.
        if (::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) {
            break;
        }
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t n = ::write(in.end(1), input.data() + written, input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                in.closeEnd(1); // done, or the child stopped reading
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                // Reads up to 64 KiB per ready pipe per round; end-of-file or a real error closes
                // that pipe.
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? run.output : run.errorOutput).append(buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    (i == 0 ? out : err).closeEnd(0);
                }
            }
        }
    }
    // Closes the input if a timeout or a poll failure left it open; on other paths it is already
    // closed and this does nothing.
    in.closeEnd(1);
    int status = 0;
    rusage usage{};
    // Retries when interrupted; wait4 also fills usage for the child.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // ru_maxrss is in kilobytes on Linux.
    run.peakMemoryKiB = usage.ru_maxrss;
    // Exactly one of exitStatus or signal is set when the child ended normally or by a signal.
    if (WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

// stdin reads /dev/null, and stdout appends to the file, created with mode 0600 if missing. The
// dup2 action comes after that open, so stderr shares the same file.
BackgroundChild::BackgroundChild(const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::optional<std::string>>& environmentOverrides,
                                 const std::string& workingFolder, const std::string& outputFile)
{
    if (arguments.empty()) {
        throw std::system_error(EINVAL, std::generic_category(), "no program to start");
    }
    // With no output file, both stdout and stderr go to /dev/null.
    const std::string output = outputFile.empty() ? "/dev/null" : outputFile;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = spawnWith(actions, arguments, environmentOverrides, workingFolder, pid);
    if (spawned != 0) {
        throw std::system_error(spawned, std::generic_category(), "cannot start " + arguments.front());
    }
    m_pid = pid;
}

// A child whose exit was never seen by waitForExit is killed and reaped here, so none outlives the
// object.
BackgroundChild::~BackgroundChild()
{
    if (!m_exitStatus) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Checks every 10 ms without blocking. waitpid returns 0 while the child runs, and -1 on error,
// which falls through to the deadline test.
std::optional<int> BackgroundChild::waitForExit(std::chrono::milliseconds timeLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    while (!m_exitStatus) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // A child ended by a signal is recorded as -1.
            m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Empty when the time limit passed before the child exited.
    return m_exitStatus;
}

void killProcess(int pid)
{
    // Only positive pids are signalled, because kill with 0 or a negative pid targets a process
    // group or every process.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
    }
}

} // namespace Quolen::Platform
