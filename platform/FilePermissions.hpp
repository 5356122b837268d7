// Owner-only permissions for files and folders that may hold secrets (the log holds whole requests).
#pragma once

#include <cstdio>
#include <string>

namespace Quolen::Platform {

/// Sets an open file's mode to 0600. @return false when that fails.
bool restrictToOwner(std::FILE* file);

/// Creates the folder and missing parents with mode 0700 and sets the folder itself to 0700.
/// @throws std::system_error naming the folder when it cannot be created or is no folder.
void createPrivateFolder(const std::string& folder);

} // namespace Quolen::Platform
