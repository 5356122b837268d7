// Temporary file in the same folder plus rename(2): readers see the old or the new file, never half of one.
#include "platform/FileReplacement.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quolen::Platform {

namespace {

[[noreturn]] void fail(int error, FileReplacementStep step, const std::string& what, const std::string& path)
{
    throw FileReplacementError(error, step, what + " " + path);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that path names once symbolic links are followed, so that the replacement lands on
// the link's target and the link stays (a dangling link names the file it would point to).
std::string linkTarget(const std::string& path)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            fail(length < 0 ? errno : ENAMETOOLONG, FileReplacementStep::Create, "cannot read the link", current);
        }
        target.resize(static_cast<std::size_t>(length));
        current = !target.empty() && target.front() == '/' ? target : folderOf(current) + "/" + target;
    }
    fail(ELOOP, FileReplacementStep::Create, "too many links in", path);
}

// Owns the temporary file until it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& folder) : m_path(folder + "/.tmp-XXXXXX")
    {
        m_fd = ::mkstemp(m_path.data());
        if (m_fd < 0) {
            fail(errno, FileReplacementStep::Create, "cannot create a temporary file in", folder);
        }
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_renamed) {
            ::unlink(m_path.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(const std::string& content)
    {
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::write(m_fd, content.data() + done, content.size() - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail(errno, FileReplacementStep::Write, "cannot write", m_path);
            }
            done += static_cast<std::size_t>(n);
        }
    }
    void setMode(unsigned mode)
    {
        if (::fchmod(m_fd, static_cast<mode_t>(mode)) != 0) {
            fail(errno, FileReplacementStep::Write, "cannot set the mode of", m_path);
        }
    }
    void commitTo(const std::string& target)
    {
        if (::fsync(m_fd) != 0) {
            fail(errno, FileReplacementStep::Write, "cannot flush", m_path);
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            fail(errno, FileReplacementStep::Write, "cannot close", m_path);
        }
        if (::rename(m_path.c_str(), target.c_str()) != 0) {
            fail(errno, FileReplacementStep::Rename, "cannot rename the temporary file over", target);
        }
        m_renamed = true;
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_renamed = false;
};

} // namespace

void replaceFileContentWithMode(const std::string& path, const std::string& content, unsigned mode)
{
    // mkstemp creates the file 0600, so nobody else can read it before the final mode is set.
    TemporaryFile temporary(folderOf(path));
    temporary.write(content);
    temporary.setMode(mode);
    temporary.commitTo(path);
}

void replaceFileContent(const std::string& path, const std::string& content, unsigned newFileMode)
{
    const std::string target = linkTarget(path);
    struct stat existing {};
    unsigned mode = newFileMode;
    if (::stat(target.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    }
    replaceFileContentWithMode(target, content, mode);
}

} // namespace Quolen::Platform
