// poll(2) before read(2): a browser keeps the pipe open after its message, so a message
// shorter than its length prefix would otherwise block the host for good.
#include "platform/InputWait.hpp"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace Quolen::Platform {

long readWithTimeout(std::FILE* stream, char* buffer, std::size_t count, std::chrono::milliseconds timeout)
{
    const int fd = ::fileno(stream);
    if (fd < 0) {
        return -1;
    }
    const bool unlimited = timeout.count() < 0;
    const auto deadline = std::chrono::steady_clock::now() + (unlimited ? std::chrono::milliseconds(0) : timeout);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd request{fd, POLLIN, 0};
        const int wait = unlimited ? -1 : static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
        const int ready = ::poll(&request, 1, wait);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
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
