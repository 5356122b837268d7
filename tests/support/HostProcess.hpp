// Runs the real Kestrelhost binary as a child process, the way a browser does: one framed
// request on standard input, in a private folder with its own server.json, HOME and state folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/TempDir.hpp"

namespace QuolenTest {

/// What one run of the host gave back.
struct HostRun {
    int exitStatus = -1;     ///< -1 when the host ended by a signal or did not start
    int signal = 0;          ///< the signal that ended it, else 0
    bool timedOut = false;   ///< killed after the time limit
    std::string rawOutput;   ///< everything written to standard output
    std::string errorOutput; ///< everything written to standard error
    bool frameComplete = false; ///< rawOutput is exactly one whole frame
    std::string frame;       ///< the answer inside the frame (without its length prefix)
};

class HostProcess {
public:
    /// Prepares the folder: work/ (the current folder, with a copy of config/server.json),
    /// home/ and state/.
    HostProcess();

    /// Replaces work/server.json with this text.
    void writeConfiguration(const std::string& json) const;

    /// Sets (or with std::nullopt removes) an environment variable of the next runs.
    void setEnvironment(const std::string& name, std::optional<std::string> value);
    /// @return the environment changes that the runs get (HOME and the XDG folders).
    const std::map<std::string, std::optional<std::string>>& environment() const { return m_environment; }

    /// Lays work/ out as an installation: copies of Kestrelhost and QuolenService and the dialog
    /// library beside server.json, and runs that copy of the host from then on, so the host
    /// looks up server.json and "ServerName" in work/.
    void installIntoWorkFolder();
    /// @return the QuolenService that installIntoWorkFolder placed.
    std::filesystem::path servicePath() const { return workFolder() / "QuolenService"; }

    /// Runs the host with these bytes on standard input (framed or not: they go as given).
    HostRun run(const std::string& inputBytes, std::chrono::milliseconds timeLimit = std::chrono::seconds(30)) const;

    /// Frames the message (4-byte little-endian length) and runs the host with it.
    HostRun runMessage(const std::string& message) const { return run(frame(message)); }

    /// @return the message behind a 4-byte little-endian length prefix.
    static std::string frame(const std::string& message);

    const std::filesystem::path& root() const { return m_dir.path(); }
    std::filesystem::path workFolder() const { return m_dir / "work"; }
    std::filesystem::path homeFolder() const { return m_dir / "home"; }
    std::filesystem::path stateFolder() const { return m_dir / "state"; }
    /// The host's log file under the state folder.
    std::filesystem::path logFile() const;

private:
    TempDir m_dir;
    std::map<std::string, std::optional<std::string>> m_environment;
    std::string m_program;
};

} // namespace QuolenTest
