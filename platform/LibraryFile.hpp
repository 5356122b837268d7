// Which file a library name loads, and whether that file is safe to load into the process.
#pragma once

#include "platform/DynamicLibrary.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quolen::platform {

/// A library file as the loader would open it.
struct LibraryFile {
    std::string path;        ///< absolute, every symbolic link, "." and ".." resolved
    std::uint64_t device = 0;
    std::uint64_t inode = 0; ///< with device: the file itself, whatever spelling named it
};

/// A library that exists but that the process must not load.
class UntrustedLibraryError : public DynamicLibraryError {
public:
    using DynamicLibraryError::DynamicLibraryError;
};

/**
 * The file the dynamic loader would load for pathOrName. A name holding "/"
 * names its file (relative to the current folder when it does not start with
 * "/"). A bare file name is looked up as dlopen looks it up: in the program's
 * search folders (DT_RPATH, LD_LIBRARY_PATH, DT_RUNPATH, then the system
 * folders), then in the loader's cache (/etc/ld.so.cache).
 * @throws DynamicLibraryError when no such file exists.
 */
LibraryFile locateLibrary(const std::string& pathOrName);

/// The folders dlopen searches for a bare name on behalf of the program, in its order and with
/// $ORIGIN expanded: DT_RPATH, LD_LIBRARY_PATH (as read at start-up), DT_RUNPATH and the system
/// folders. The loader's cache is not among them. Empty when the loader cannot tell.
std::vector<std::string> loaderSearchFolders();

/// The path the loader's cache (/etc/ld.so.cache) gives for a bare file name
/// on this architecture, or "" when it lists none.
std::string findInLoaderCache(const std::string& name);

/**
 * Refuses a library that someone other than root could have put in place:
 * the file must be a regular file owned by root and not writable by group or
 * others, and so must every folder above it (owned by root, not writable by
 * group or others). A file below one of trustedFolders (after resolving their
 * links; folders that do not exist are ignored) needs only to be a regular file.
 * @throws UntrustedLibraryError whose text names the file or folder and why.
 */
void requireTrustedLibrary(const LibraryFile& file, const std::vector<std::string>& trustedFolders);

} // namespace quolen::platform
