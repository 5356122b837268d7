// Listing a folder the way a file system that ignores letter case lists it, for callers that
// look for files by names whose spelling on disk may differ in case.
#pragma once

#include <string>
#include <vector>

namespace Quolen::Platform {

struct FolderEntry {
    std::string name; ///< as the file system spells it
    std::string path; ///< the folder, "/" and that name: the path to open
    bool isFolder;    ///< a folder, or a link to one
};

/// @return the entries of folder in the order of their names compared without regard to case
/// (ties in exact byte order), so the order does not depend on how the file system stores
/// them; none when the folder cannot be listed. "." and ".." are not entries.
std::vector<FolderEntry> searchFolder(const std::string& folder);

/// @return whether two names are equal when letters are compared without regard to case.
bool sameNameIgnoringCase(const std::string& left, const std::string& right);

} // namespace Quolen::Platform
