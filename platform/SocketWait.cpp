// poll(2) with a deadline, restarted after signals.
#include "platform/SocketWait.hpp"

#include <algorithm>
#include <cerrno>

#include <poll.h>

namespace Quolen::Platform {

WaitResult waitForDescriptor(int descriptor, bool forWriting, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Rounded up, so a deadline less than a millisecond away is not a busy loop of zero waits.
        const int timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
        pollfd request{descriptor, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
        const int ready = ::poll(&request, 1, left <= 0 ? 0 : timeout);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return WaitResult::Failed;
        }
        if (ready > 0) {
            return (request.revents & POLLNVAL) != 0 ? WaitResult::Failed : WaitResult::Ready;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return WaitResult::TimedOut;
        }
    }
}

} // namespace Quolen::Platform
