// Starts Xvfb and openbox for the tests that show windows and points this process at them.
#include "support/XSession.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace QuolenTest {
namespace {

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

pid_t spawn(const std::vector<std::string>& arguments, SpawnActions& actions)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

// Starts a program that must not outlive this test process, even when ctest
// kills it on a time-out: the child gets SIGKILL when its parent dies. Its
// standard streams go to /dev/null; passFd, when given, becomes its fd 3.
pid_t spawnTied(const std::vector<std::string>& arguments, int passFd = -1)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    // Child: only async-signal-safe calls until exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        ::_exit(127);
    }
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
    if (passFd >= 0) {
        ::dup2(passFd, 3);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

void stop(pid_t pid)
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

} // namespace

int runTool(const std::vector<std::string>& arguments, std::string* output)
{
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), pipeFds[1], 1);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawn(arguments, actions);
    ::close(pipeFds[1]);
    // A tool waiting for something that never comes (xdotool --sync) is
    // killed, so that a broken step fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + kToolPatience;
    const auto remainingMs = [&deadline] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    };
    std::string text;
    char chunk[4096];
    pollfd readable{pipeFds[0], POLLIN, 0};
    while (::poll(&readable, 1, remainingMs()) == 1) {
        const ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (remainingMs() == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

XSession& XSession::instance()
{
    static XSession session;
    return session;
}

XSession::XSession()
{
    // Nothing of the real user's desktop may leak in or be written to.
    const std::filesystem::path home = m_home.path();
    for (const char* folder : {"config", "data", "cache", "runtime"}) {
        std::filesystem::create_directory(home / folder);
    }
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    startServer();
    ::setenv("DISPLAY", m_display.c_str(), 1);
    // A Brazilian keyboard has ç on a key of its own, so typing it needs no
    // keymap change that a slow client could see half-done.
    runTool({"setxkbmap", "-display", m_display, "br"});
    startWindowManager();
}

XSession::~XSession()
{
    stop(m_windowManager);
    stop(m_server);
}

void XSession::killServer()
{
    if (m_server > 0) {
        ::kill(m_server, SIGKILL);
        int status = 0;
        ::waitpid(m_server, &status, 0);
        m_server = -1;
    }
}

void XSession::startServer()
{
    // Xvfb picks a free display number itself and writes it to the pipe, so
    // parallel test processes never race for one.
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    m_server = spawnTied({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                         pipeFds[1]);
    ::close(pipeFds[1]);
    std::string number;
    pollfd waitFor{pipeFds[0], POLLIN, 0};
    while (m_server > 0 && ::poll(&waitFor, 1, 60000) == 1) {
        char c = 0;
        if (::read(pipeFds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    ::close(pipeFds[0]);
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start");
    }
    m_display = ":" + number;
}

void XSession::startWindowManager()
{
    m_windowManager = spawnTied({"openbox", "--sm-disable"});
    if (m_windowManager < 0) {
        throw std::runtime_error("openbox did not start");
    }
    // Windows mapped before the manager runs would get no frame or focus.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string property;
        runTool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &property);
        if (property.find("window id") != std::string::npos) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("openbox did not take over the display");
}

} // namespace QuolenTest
