// A folder's entries in a case-folded name order, with their kind.
#include "platform/FolderSearch.hpp"

#include <algorithm>
#include <filesystem>

#include <strings.h>

namespace Quolen::Platform {

bool sameNameIgnoringCase(const std::string& left, const std::string& right)
{
    // File names hold no NUL byte, so the C comparison sees the whole names.
    return left.size() == right.size() && ::strcasecmp(left.c_str(), right.c_str()) == 0;
}

std::vector<FolderEntry> searchFolder(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<FolderEntry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        const bool isFolder = it->is_directory(kindError); // follows links; a broken one is no folder
        const std::string name = it->path().filename().string();
        entries.push_back({name, (fs::path(folder) / name).string(), isFolder});
    }
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        const int folded = ::strcasecmp(a.name.c_str(), b.name.c_str());
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    return entries;
}

} // namespace Quolen::Platform
