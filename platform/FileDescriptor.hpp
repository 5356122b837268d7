// The one owner of a plain descriptor inside the platform layer: closed when it goes out of scope.
#pragma once

namespace Quolen::Platform {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }

    /// Closes the descriptor held (if any) and holds fd instead.
    void reset(int fd = -1);

private:
    int m_fd;
};

} // namespace Quolen::Platform
