// The pseudo-terminal pair: posix_openpt on the master side; termios calls on the master act on
// the slave, which lets the test watch how the code under test configured it.
#include "support/PseudoTerminal.hpp"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace QuolenTest {

PseudoTerminal::PseudoTerminal()
{
    // O_NONBLOCK makes a write into a full slave queue come back short or fail instead of
    // blocking, which send then reports as false.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // closeMaster does nothing when posix_openpt itself failed (m_master still negative), so this
    // single path covers all three failures.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        closeMaster();
        throw std::runtime_error("cannot make a pseudo-terminal");
    }
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        closeMaster();
        throw std::runtime_error("pseudo-terminal without a slave name");
    }
    m_slavePath = name;
}

PseudoTerminal::~PseudoTerminal()
{
    closeMaster();
}

bool PseudoTerminal::send(const std::string& bytes)
{
    if (m_master < 0) {
        return false;
    }
    const ssize_t written = ::write(m_master, bytes.data(), bytes.size());
    // A short write or -1 both differ from the size and give false. An empty string writes 0 bytes
    // and gives true.
    return written == static_cast<ssize_t>(bytes.size());
}

void PseudoTerminal::closeMaster()
{
    if (m_master >= 0) {
        ::close(m_master);
        // Resetting to -1 makes a second call and the destructor do nothing, and makes send and
        // waitUntilOpenedAsSerialPort see the master as gone.
        m_master = -1;
    }
}

bool PseudoTerminal::waitUntilOpenedAsSerialPort(std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 20 ms. Success needs canonical mode off and input speed 9600, read through the
    // master, which reports the slave's settings.
    while (std::chrono::steady_clock::now() < deadline) {
        termios settings {};
        if (m_master >= 0 && ::tcgetattr(m_master, &settings) == 0 && (settings.c_lflag & ICANON) == 0
            && ::cfgetispeed(&settings) == B9600) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool PseudoTerminal::slaveIsExclusive() const
{
    // O_NONBLOCK keeps the probe open from waiting. With exclusive mode set, the open fails with
    // EBUSY. Any other open error counts as not exclusive.
    const int probe = ::open(m_slavePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) {
        return errno == EBUSY;
    }
    int exclusive = 0;
    // If the probe open succeeded, the mode is read directly. A failed ioctl counts as not
    // exclusive.
    const bool known = ::ioctl(probe, TIOCGEXCL, &exclusive) == 0;
    ::close(probe);
    return known && exclusive != 0;
}

} // namespace QuolenTest
