// Process ids for tests of code that tells running writers from ended ones: a child that runs
// until the guard ends, and the id of a child that has already ended.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QuolenTest {

/// A child process that waits until the object ends; its pid names a running process.
class RunningProcess {
public:
    RunningProcess() : m_pid(::fork())
    {
        if (m_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~RunningProcess()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid;
};

/// The pid of a child that has ended and been reaped: a process killed before it finished.
inline pid_t endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

} // namespace QuolenTest
