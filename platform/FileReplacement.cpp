// Temporary file in the same folder plus rename(2): readers see the old or the new file, never half of one.
#include "platform/FileReplacement.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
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

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary file is named ".<target name>.tmp-<writer's pid>-<6 random characters>", so that a
// writer killed before its rename leaves a file whose target and writer can be told: the next
// write of that target removes it once its writer is gone. A long target name is cut so the
// whole name fits a file name, with room for the longest pid.
const char* const kTemporaryMarker = ".tmp-";
constexpr std::size_t kPidDigits = 10;
constexpr std::size_t kRandomPart = 6; // mkstemp's "XXXXXX"

std::string temporaryStem(const std::string& target)
{
    const std::size_t room = NAME_MAX - 1 - std::strlen(kTemporaryMarker) - kPidDigits - 1 - kRandomPart;
    return "." + fileNameOf(target).substr(0, room) + kTemporaryMarker;
}

// The writer's pid in a temporary file's name that begins with stem; 0 when the rest of the
// name is not "<pid>-<6 characters>".
pid_t writerOf(const std::string& name, const std::string& stem)
{
    if (name.size() <= stem.size() + 1 + kRandomPart || name.compare(0, stem.size(), stem) != 0) {
        return 0;
    }
    const std::string pid = name.substr(stem.size(), name.size() - stem.size() - 1 - kRandomPart);
    if (pid.empty() || pid.size() > kPidDigits || name[name.size() - 1 - kRandomPart] != '-' ||
        pid.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    const unsigned long value = std::stoul(pid);
    return value > 0 && value <= static_cast<unsigned long>(INT_MAX) ? static_cast<pid_t>(value) : 0;
}

// Removes the temporary files of target that writers which no longer run left in folder. A
// writer that runs (in this process, or one we may not signal) keeps its file; nothing here
// fails the write.
void removeStaleTemporaries(const std::string& folder, const std::string& target)
{
    const std::string stem = temporaryStem(target);
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const pid_t writer = writerOf(name, stem);
        if (writer != 0 && writer != ::getpid() && ::kill(writer, 0) != 0 && errno == ESRCH) {
            ::unlink((folder + "/" + name).c_str());
        }
    }
}

// Renames from to to unless to names something already, atomically: of two writers that race
// for one name, one gets it and the other learns it is taken; nothing is ever replaced.
// @return false when to is taken; @throws FileReplacementError (step Rename) on another failure,
// ENOENT included.
bool moveWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the flag: a hard link is made only where nothing is.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        error = errno;
    }
    if (error == EEXIST) {
        return false;
    }
    fail(error, FileReplacementStep::Rename, "cannot rename " + from + " to", to);
}

// Owns the temporary file until it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target)
    {
        const std::string folder = folderOf(target);
        removeStaleTemporaries(folder, target);
        m_path = folder + "/" + temporaryStem(target) + std::to_string(::getpid()) + "-XXXXXX";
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
        finish();
        if (::rename(m_path.c_str(), target.c_str()) != 0) {
            fail(errno, FileReplacementStep::Rename, "cannot rename the temporary file over", target);
        }
        m_renamed = true;
    }
    // Puts the file at target unless something is there already. @return false in that case.
    bool commitUnlessTaken(const std::string& target)
    {
        finish();
        m_renamed = moveWithoutReplacing(m_path, target);
        return m_renamed;
    }

private:
    void finish()
    {
        if (m_fd < 0) {
            return;
        }
        if (::fsync(m_fd) != 0) {
            fail(errno, FileReplacementStep::Write, "cannot flush", m_path);
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            fail(errno, FileReplacementStep::Write, "cannot close", m_path);
        }
    }

    std::string m_path;
    int m_fd = -1;
    bool m_renamed = false;
};

} // namespace

void replaceFileContentWithMode(const std::string& path, const std::string& content, unsigned mode)
{
    // mkstemp creates the file 0600, so nobody else can read it before the final mode is set.
    TemporaryFile temporary(path);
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

void writeFileKeepingPrevious(const std::string& path, const std::string& content, unsigned mode,
                              const std::function<std::string(unsigned)>& keptPath, unsigned keptLimit)
{
    TemporaryFile temporary(path);
    temporary.write(content);
    temporary.setMode(mode);
    // Every step is a rename that replaces nothing, so writers that race for path keep each
    // other's files: one that finds path taken again moves that file aside too. The bound only
    // stops writers that keep on racing.
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
        struct stat existing {};
        if (::lstat(path.c_str(), &existing) == 0) {
            if (S_ISDIR(existing.st_mode)) {
                fail(EISDIR, FileReplacementStep::Rename, "cannot rename the temporary file over", path);
            }
            unsigned kept = 1;
            try {
                while (kept <= keptLimit && !moveWithoutReplacing(path, keptPath(kept))) {
                    ++kept;
                }
            } catch (const FileReplacementError& error) {
                if (error.code().value() != ENOENT) {
                    throw; // ENOENT: another writer moved it aside first
                }
            }
            if (kept > keptLimit) {
                fail(EEXIST, FileReplacementStep::Rename, "no free name to keep the file", path);
            }
        }
        if (temporary.commitUnlessTaken(path)) {
            return;
        }
    }
    fail(EBUSY, FileReplacementStep::Rename, "other writers keep taking", path);
}

} // namespace Quolen::Platform
