// A private X display for tests that show windows: Xvfb with openbox as window manager,
// started on a free display number and stopped when the session ends.
#pragma once

#include "support/TempDir.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace QuolenTest {

/// How long runTool lets a program run before it kills it.
inline constexpr std::chrono::seconds kToolPatience{30};

/// Runs a program (searched in PATH) and waits for it. Returns its exit
/// status (-1 when it could not run or was killed after kToolPatience); its
/// standard output goes to *output when given. Standard error is dropped.
int runTool(const std::vector<std::string>& arguments, std::string* output = nullptr);

class XSession {
public:
    /// The process's session, started on first use. Points DISPLAY, HOME and
    /// the XDG folders of this process at it before any GTK call.
    static XSession& instance();

    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const std::string& display() const { return m_display; }

    /// Kills the X server at once, as a crash would, and waits until it is
    /// gone. The display cannot be used again in this process.
    void killServer();

private:
    XSession();
    void startServer();
    void startWindowManager();

    TempDir m_home;
    std::string m_display;
    pid_t m_server = -1;
    pid_t m_windowManager = -1;
};

} // namespace QuolenTest
