// poll(2) before read(2): a browser keeps the pipe open after its message, so a message
// shorter than its length prefix would otherwise block the host for good.
#include "platform/InputWait.hpp"

#include <cerrno>

#include <unistd.h>

#include "platform/SocketWait.hpp"

namespace Quolen::Platform {

long readWithTimeout(std::FILE* stream, char* buffer, std::size_t count, std::chrono::milliseconds timeout)
{
    const int fd = ::fileno(stream);
    if (fd < 0) {
        return -1;
    }
    // A negative timeout waits for as long as it takes.
    const auto deadline = timeout.count() < 0 ? std::chrono::steady_clock::time_point::max()
                                              : std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (waitForDescriptor(fd, false, deadline) != WaitResult::Ready) {
            return -1;
        }
        const ssize_t n = ::read(fd, buffer, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

} // namespace Quolen::Platform
