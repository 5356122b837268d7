// The type is checked on the opened descriptor, not on the name, so the file cannot be swapped
// for a FIFO between the check and the read.
#include "platform/RegularFile.hpp"

#include <ext/stdio_filebuf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quolen::Platform {

namespace {

/// An input stream over a descriptor it owns (the buffer closes it).
class DescriptorStream : public std::istream {
public:
    explicit DescriptorStream(int descriptor)
        : std::istream(nullptr), m_buffer(descriptor, std::ios::in | std::ios::binary)
    {
        rdbuf(&m_buffer);
    }

private:
    __gnu_cxx::stdio_filebuf<char> m_buffer;
};

} // namespace

std::unique_ptr<std::istream> openRegularFile(const std::string& path)
{
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting for one.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat status {};
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0
        || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<DescriptorStream>(descriptor);
}

} // namespace Quolen::Platform
