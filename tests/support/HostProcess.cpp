// Child-process driver of the real host binary for the end-to-end tests.
#include "support/HostProcess.hpp"

#include <fstream>
#include <stdexcept>

#include "platform/ChildProcess.hpp"

#ifndef KESTRELHOST_PATH
#error "KESTRELHOST_PATH must name the built host"
#endif

namespace QuolenTest {

namespace {

// A hard link when the build and the temporary folder share a file system, else a copy: the
// program must be a file of that folder, since it finds its neighbours through its own path.
void placeProgram(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code linkError;
    std::filesystem::create_hard_link(from, to, linkError);
    if (linkError) {
        std::filesystem::copy_file(from, to);
    }
}

} // namespace

HostProcess::HostProcess() : m_program(KESTRELHOST_PATH)
{
    std::filesystem::create_directory(workFolder());
    std::filesystem::create_directory(homeFolder());
    std::filesystem::create_directory(stateFolder());
    std::filesystem::copy_file(std::filesystem::path(QUOLEN_SOURCE_DIR) / "config" / "server.json",
                               workFolder() / "server.json");
    m_environment = {
        {"HOME", homeFolder().string()},
        {"XDG_STATE_HOME", stateFolder().string()},
        {"XDG_CONFIG_HOME", (homeFolder() / ".config").string()},
    };
}

void HostProcess::writeConfiguration(const std::string& json) const
{
    std::ofstream out(workFolder() / "server.json", std::ios::binary | std::ios::trunc);
    out << json;
    if (!out) {
        throw std::runtime_error("cannot write the test configuration");
    }
}

void HostProcess::installIntoWorkFolder()
{
#ifndef QUOLENSERVICE_PATH
    throw std::runtime_error("QuolenService is not built");
#else
    const std::filesystem::path host(KESTRELHOST_PATH);
    placeProgram(host, workFolder() / "Kestrelhost");
    // A copy, never a link: the host knows its service program by the file itself, and a link
    // would make another test's running service count as this folder's.
    std::filesystem::copy_file(QUOLENSERVICE_PATH, servicePath());
    for (const auto& entry : std::filesystem::directory_iterator(host.parent_path())) {
        if (entry.path().filename().string().rfind("libQuolenDllDialog", 0) == 0) {
            placeProgram(entry.path(), workFolder() / entry.path().filename());
        }
    }
    m_program = (workFolder() / "Kestrelhost").string();
#endif
}

void HostProcess::setEnvironment(const std::string& name, std::optional<std::string> value)
{
    m_environment[name] = std::move(value);
}

std::string HostProcess::frame(const std::string& message)
{
    const auto n = static_cast<std::uint32_t>(message.size());
    std::string framed{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
    return framed + message;
}

std::filesystem::path HostProcess::logFile() const
{
    return stateFolder() / "WebExtension-QuolenService" / "Kestrelhost-QuolenService-Info.log";
}

HostRun HostProcess::run(const std::string& inputBytes, std::chrono::milliseconds timeLimit) const
{
    const Quolen::Platform::ChildRun child =
        Quolen::Platform::runWithInput({m_program}, inputBytes, m_environment, workFolder().string(), timeLimit);
    if (child.startError != 0) {
        throw std::runtime_error("cannot start " + m_program);
    }
    HostRun run;
    run.exitStatus = child.exitStatus;
    run.signal = child.signal;
    run.timedOut = child.timedOut;
    run.rawOutput = child.output;
    run.errorOutput = child.errorOutput;
    if (run.rawOutput.size() >= 4) {
        const auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(run.rawOutput[i])); };
        const std::uint32_t length = byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
        run.frameComplete = run.rawOutput.size() == 4 + static_cast<std::size_t>(length);
        run.frame = run.rawOutput.substr(4, length);
    }
    return run;
}

} // namespace QuolenTest
