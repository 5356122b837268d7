// posix_spawn-based process tools: no shell, no inherited descriptors, every pipe drained.
#include "platform/Processes.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileDescriptor.hpp"

// Passed to every spawn, so children get this process's current environment.
extern char** environ;

namespace Quolen::Platform {

namespace {

// Owns posix_spawn's file actions and attributes for one start.
class SpawnSetup {
public:
    SpawnSetup()
    {
        ::posix_spawn_file_actions_init(&m_actions);
        ::posix_spawnattr_init(&m_attributes);
    }
    ~SpawnSetup()
    {
        ::posix_spawn_file_actions_destroy(&m_actions);
        ::posix_spawnattr_destroy(&m_attributes);
    }
    // A copy would destroy the same actions and attributes a second time.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t* actions() { return &m_actions; }
    posix_spawnattr_t* attributes() { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// The pointers point into the caller's strings, so the result is valid only while arguments lives
// unchanged; the trailing null ends the list as posix_spawn requires.
std::vector<char*> argumentVector(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Retries when a signal interrupts the wait, so the child is reaped; the callers here do not use
// the returned status.
int waitForExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

CapturedRun runAndCapture(const std::vector<std::string>& arguments, std::size_t outputLimit)
{
    CapturedRun run;
    if (arguments.empty()) {
        run.startError = EINVAL;
        return run;
    }
    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of any other program started meanwhile; the dup2 onto standard
    // output gives the child a copy without that flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        run.startError = errno;
        return run;
    }
    FileDescriptor readEnd(pipeEnds[0]);
    FileDescriptor writeEnd(pipeEnds[1]);

    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(setup.actions(), writeEnd.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(setup.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1);

    std::vector<char*> argv = argumentVector(arguments);
    pid_t pid = 0;
    // posix_spawnp looks argv[0] up in PATH; a failure comes back as the return value, not in
    // errno.
    const int spawned = ::posix_spawnp(&pid, argv[0], setup.actions(), setup.attributes(), argv.data(), environ);
    writeEnd.reset(); // the read below ends when the child closes its copy
    if (spawned != 0) {
        run.startError = spawned;
        return run;
    }
    char chunk[16400];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means every holder of the write end, the child and any descendants, has closed it;
        // a read error also ends the capture.
        if (n <= 0) {
            break;
        }
        // Reading goes on past the limit so the child never blocks on a full pipe: with a limit of
        // 100, 90 bytes kept and a 50-byte chunk, room is 10 and only 10 bytes are appended.
        const std::size_t room = outputLimit - std::min(outputLimit, run.output.size());
        run.output.append(chunk, std::min(room, static_cast<std::size_t>(n)));
    }
    // Runs only after the output has ended, so a child that keeps its standard output open holds
    // up this call.
    waitForExit(pid);
    return run;
}

int startDetached(const std::string& path, const std::vector<std::string>& arguments, const std::string& workingFolder,
                  unsigned waitSeconds, int outputDescriptor, int errorDescriptor)
{
    SpawnSetup setup;
    ::posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSID);
    ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The caller's descriptors are used only when both are given; one alone is treated like none.
    if (outputDescriptor >= 0 && errorDescriptor >= 0) {
        ::posix_spawn_file_actions_adddup2(setup.actions(), outputDescriptor, STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(setup.actions(), errorDescriptor, STDERR_FILENO);
    } else {
        // Standard output belongs to the native-messaging writer: the child never gets it.
        ::posix_spawn_file_actions_addopen(setup.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(setup.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    ::posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1);
    if (!workingFolder.empty()) {
        ::posix_spawn_file_actions_addchdir_np(setup.actions(), workingFolder.c_str());
    }
    // The program is started by its full path but named by its file name, as a shell would.
    const auto slash = path.rfind('/');
    std::vector<std::string> all{slash == std::string::npos ? path : path.substr(slash + 1)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = argumentVector(all);
    pid_t pid = 0;
    // Unlike posix_spawnp, posix_spawn does not search PATH, so path must name the file itself.
    const int spawned = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
    if (spawned != 0) {
        return spawned;
    }
    // Waits up to waitSeconds, checking every 10 ms: a child that exits in time is reaped here,
    // one still running is left running, and with 0 the check runs once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child that started gives 0 whatever its exit status; only a failed spawn returns an error
    // number.
    return 0;
}

namespace {

// Calls visit with each process's folder under procRoot (the numeric entries).
template <typename Visit>
void forEachProcess(const std::string& procRoot, Visit visit)
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(procRoot, error), end; !error && it != end; it.increment(error)) {
        const std::string pid = it->path().filename().string();
        // Only all-digit names are processes, so entries such as "self" are passed over; a listing
        // error ends the walk without a report.
        if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos) {
            visit(it->path(), pid);
        }
    }
}

// The effective user id from the "Uid:" line of a process's status file (real, effective, ...).
std::optional<unsigned> effectiveUserOf(const std::filesystem::path& processFolder)
{
    std::ifstream status(processFolder / "status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            // For "Uid:\t1000\t0\t0\t0" the second field, 0, is the effective user.
            std::istringstream fields(line.substr(4));
            unsigned real = 0;
            unsigned effective = 0;
            if (fields >> real >> effective) {
                return effective;
            }
        }
    }
    return std::nullopt;
}

} // namespace

bool isProcessRunning(const std::string& name, const std::string& procRoot)
{
    bool found = false;
    forEachProcess(procRoot, [&](const std::filesystem::path& folder, const std::string&) {
        // Once a match is found, the remaining processes are still listed but no longer read.
        if (found) {
            return;
        }
        std::ifstream cmdline(folder / "cmdline", std::ios::binary);
        std::string program;
        // The first NUL-ended field of cmdline is argv[0]; only its file name is compared, so
        // "/usr/bin/foo" matches "foo".
        std::getline(cmdline, program, '\0');
        const auto slash = program.rfind('/');
        found = (slash == std::string::npos ? program : program.substr(slash + 1)) == name;
    });
    return found;
}

std::vector<int> processesRunningProgram(const std::string& programPath, const std::string& procRoot)
{
    std::vector<int> pids;
    struct stat program{};
    // Device and inode are compared, so any path or link that names the same file matches.
    if (::stat(programPath.c_str(), &program) != 0) {
        return pids;
    }
    const unsigned user = static_cast<unsigned>(::geteuid());
    forEachProcess(procRoot, [&](const std::filesystem::path& folder, const std::string& pid) {
        // "exe" names the very file the process runs; another user's is unreadable unless we are root.
        struct stat running{};
        if (::stat((folder / "exe").c_str(), &running) != 0 || running.st_dev != program.st_dev
            || running.st_ino != program.st_ino || effectiveUserOf(folder) != user) {
            return;
        }
        // The walk only passes all-digit names, so stoi parses it.
        pids.push_back(std::stoi(pid));
    });
    return pids;
}

} // namespace Quolen::Platform
