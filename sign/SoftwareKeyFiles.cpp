// Software-key files, written atomically with owner-only permissions.
#include "sign/SoftwareKeyFiles.hpp"

#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quolen::sign {

namespace {

std::string systemError(const std::string& what, const std::string& path)
{
    return what + " \"" + path + "\": " + std::strerror(errno);
}

// Removes the temporary file unless the rename took it.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target)
    {
        const auto slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        m_path = folder + "." + name + ".tmp-XXXXXX";
        // mkstemp creates the file with mode 0600 and O_EXCL.
        m_descriptor = ::mkstemp(m_path.data());
        if (m_descriptor < 0) {
            throw SerializeException(systemError("Cannot create file", target));
        }
    }
    ~TemporaryFile()
    {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
        if (!m_renamed) {
            ::unlink(m_path.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(const std::string& content, const std::string& target)
    {
        const char* cursor = content.data();
        std::size_t left = content.size();
        while (left > 0) {
            const ssize_t written = ::write(m_descriptor, cursor, left);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                throw SerializeException(systemError("Cannot write file", target));
            }
            cursor += written;
            left -= static_cast<std::size_t>(written);
        }
        // The umask cannot widen mkstemp's 0600, but say it plainly.
        if (::fchmod(m_descriptor, S_IRUSR | S_IWUSR) != 0 || ::fsync(m_descriptor) != 0) {
            throw SerializeException(systemError("Cannot write file", target));
        }
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        if (::close(descriptor) != 0) {
            throw SerializeException(systemError("Cannot write file", target));
        }
    }

    void renameTo(const std::string& target)
    {
        if (std::rename(m_path.c_str(), target.c_str()) != 0) {
            throw SerializeException(systemError("Cannot replace file", target));
        }
        m_renamed = true;
    }

private:
    std::string m_path;
    int m_descriptor = -1;
    bool m_renamed = false;
};

// The content goes to a new owner-only file in the same folder, flushed to
// disk, then renamed over path: readers see the old file or the whole new one.
void replaceFile(const std::string& path, const std::string& content)
{
    TemporaryFile file(path);
    file.write(content, path);
    file.renameTo(path);
}

} // namespace

void writeKeyPairFile(const FileRepository& repository, const std::wstring& password, const std::string& path)
{
    std::ostringstream text;
    repository.saveKeyPair(password, text);
    replaceFile(path, text.str());
}

void writePkcs12File(FileRepository& repository, const std::wstring& password, const std::string& path)
{
    std::ostringstream der;
    repository.saveAsPkcs12(password, der);
    replaceFile(path, der.str());
}

FileRepository readKeyPairFile(const std::wstring& password, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw SerializeException("Cannot open key file \"" + path + "\"");
    }
    return FileRepository::loadKeyPair(password, in, wideConverter.from_bytes(path));
}

} // namespace quolen::sign
