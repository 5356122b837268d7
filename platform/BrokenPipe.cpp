// SIGPIPE's default action ends the process; the host must still return 0 when the browser is gone.
#include "platform/BrokenPipe.hpp"

#include <csignal>

namespace Quolen::Platform {

void ignoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace Quolen::Platform
