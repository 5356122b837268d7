// Reads the /proc/self/exe link, which names the program even when started through a relative path.
#include "platform/ExecutablePath.hpp"

#include <limits.h>
#include <unistd.h>

namespace Quolen::Platform {

std::string executablePath()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

} // namespace Quolen::Platform
