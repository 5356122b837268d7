// fchmod/mkdir with owner-only modes; the umask cannot widen what these set.
#include "platform/FilePermissions.hpp"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace Quolen::Platform {

bool restrictToOwner(std::FILE* file)
{
    return file != nullptr && ::fchmod(::fileno(file), S_IRUSR | S_IWUSR) == 0;
}

void createPrivateFolder(const std::string& folder)
{
    if (folder.empty()) {
        throw std::system_error(ENOENT, std::generic_category(), "no folder given");
    }
    // Create each missing level in turn; one that exists already is left as it is.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string level = folder.substr(0, slash);
        if (::mkdir(level.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), "cannot create folder " + level);
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        throw std::system_error(ENOTDIR, std::generic_category(), "not a folder: " + folder);
    }
    // An existing folder of ours is narrowed to the owner; someone else's is left alone,
    // and the files inside stay 0600 either way.
    if ((status.st_mode & 077) != 0 && status.st_uid == ::geteuid()) {
        ::chmod(folder.c_str(), S_IRWXU);
    }
}

} // namespace Quolen::Platform
