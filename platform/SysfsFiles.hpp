// Reading the kernel's attribute folders: one-line attribute files and folder listings.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Quolen::Platform {

/// @return the attribute's first line without surrounding blanks, at most 256 bytes; empty
/// when it cannot be read.
std::string readAttribute(const std::filesystem::path& file);

/// @return the entries of a folder in name order; none when it cannot be listed.
std::vector<std::filesystem::path> sortedFolderEntries(const std::filesystem::path& folder);

} // namespace Quolen::Platform
