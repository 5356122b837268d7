// Fixtures for the GetGeoCoordinate tests: a kernel attribute tree that names pseudo-terminals as
// USB receivers, and a receiver that keeps sending its sentences once its port is opened.
#pragma once

#include "support/PseudoTerminal.hpp"
#include "support/TempDir.hpp"

#include <atomic>
#include <string>
#include <thread>

namespace GpsTest {

/// <root>/class/tty/<tty> entries whose uevent names a device node and whose device sits below a
/// USB device with the given vendor and product, as the kernel lays them out.
class ReceiverTree {
public:
    /// @param devName the node below /dev, e.g. "pts/3" or "ttyACM0".
    void addPort(const std::string& tty, const std::string& devName, const std::string& vendor,
                 const std::string& product);
    /// A tty on a platform device with no USB vendor (a built-in UART).
    void addBuiltInPort(const std::string& tty);

    std::string root() const { return m_root.path().string(); }

private:
    QuolenTest::TempDir m_root;
    int m_usbDevices = 0;
};

/// Plays a receiver on a pseudo-terminal's master: once the port is opened as a serial port it
/// sends its sentences again and again (as a receiver does every second), or it goes away.
class FakeReceiver {
public:
    enum class Behaviour { sends, goesAway };

    /// @param sentences sent every 200 ms once the port is open; empty: a silent receiver.
    FakeReceiver(QuolenTest::PseudoTerminal& terminal, std::string sentences, Behaviour behaviour = Behaviour::sends);
    ~FakeReceiver();
    FakeReceiver(const FakeReceiver&) = delete;
    FakeReceiver& operator=(const FakeReceiver&) = delete;

    /// Whether the port was opened before the receiver was destroyed.
    bool wasOpened() const { return m_opened; }

private:
    void run();

    QuolenTest::PseudoTerminal& m_terminal;
    std::string m_sentences;
    Behaviour m_behaviour;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

/// @return the sentence between "$" and "*" with its checksum and line end added.
std::string sentence(const std::string& body);

} // namespace GpsTest
