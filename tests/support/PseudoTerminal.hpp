// A pseudo-terminal pair for the tests: the test holds the master side and plays the device, the
// code under test opens the slave side as its serial port.
#pragma once

#include <chrono>
#include <string>

namespace QuolenTest {

class PseudoTerminal {
public:
    /// Opens a new master (non-blocking) and unlocks its slave.
    /// @throws std::runtime_error when no pseudo-terminal can be made.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    /// The slave's device node, e.g. "/dev/pts/7".
    const std::string& slavePath() const { return m_slavePath; }
    /// The slave's node below /dev as the kernel names it in a uevent's DEVNAME, e.g. "pts/7".
    std::string slaveDeviceName() const { return m_slavePath.substr(5); }

    /// Writes bytes to the master, as the device sends them. @return false when not all of them
    /// fit (the slave's queue is full) or the master is closed.
    bool send(const std::string& bytes);

    /// Closes the master: the device goes away, and reads of the slave fail.
    void closeMaster();

    /// Waits until someone has put the slave in raw mode at 9600 baud, as a serial reader does
    /// when it opens it. @return false when that did not happen in time.
    bool waitUntilOpenedAsSerialPort(std::chrono::milliseconds limit) const;

    /// @return whether the slave is in exclusive mode (TIOCEXCL): a new open is turned away, or
    ///         (for a caller that may pass it) the mode is reported set.
    bool slaveIsExclusive() const;

private:
    int m_master = -1;
    std::string m_slavePath;
};

} // namespace QuolenTest
