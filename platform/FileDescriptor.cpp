// close(2) for the descriptor owner.
#include "platform/FileDescriptor.hpp"

#include <unistd.h>

namespace Quolen::Platform {

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

} // namespace Quolen::Platform
