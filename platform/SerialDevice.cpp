// Serial devices through termios: exclusive open in raw mode, queue purge.
#include "platform/SerialDevice.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace Quolen::Platform {

namespace {

int failWith(int descriptor, int code, std::error_code& error)
{
    ::close(descriptor);
    error.assign(code, std::generic_category());
    return -1;
}

} // namespace

int openSerialDeviceExclusive(const std::string& path, std::error_code& error)
{
    error.clear();
    // Non-blocking, so the open does not wait for a carrier the receiver never raises.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        error.assign(errno, std::generic_category());
        return -1;
    }
    if (!::isatty(descriptor)) {
        return failWith(descriptor, ENOTTY, error);
    }
    // Two readers of one receiver would each get part of its byte stream and stitch sentences
    // that the receiver never sent. The lock is seen by every opener that asks for it, whatever
    // its privilege; TIOCEXCL also turns away programs that do not ask.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        return failWith(descriptor, code == EWOULDBLOCK ? EBUSY : code, error);
    }
    if (::ioctl(descriptor, TIOCEXCL) != 0) {
        return failWith(descriptor, errno, error);
    }
    termios settings {};
    if (::tcgetattr(descriptor, &settings) != 0) {
        return failWith(descriptor, errno, error);
    }
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(descriptor, TCSANOW, &settings) != 0) {
        return failWith(descriptor, errno, error);
    }
    return descriptor;
}

void purgeSerialDevice(int descriptor)
{
    ::tcflush(descriptor, TCIOFLUSH);
}

void releaseSerialDevice(int descriptor)
{
    ::ioctl(descriptor, TIOCNXCL);
}

void closeSerialDevice(int descriptor)
{
    ::close(descriptor);
}

} // namespace Quolen::Platform
