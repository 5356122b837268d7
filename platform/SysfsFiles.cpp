// Attribute files hold one short line; listings are sorted so results never depend on the kernel's order.
#include "platform/SysfsFiles.hpp"

#include <algorithm>
#include <fstream>

namespace Quolen::Platform {

std::string readAttribute(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return {};
    }
    const auto end = line.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) {
        return {};
    }
    const auto begin = line.find_first_not_of(" \t");
    return line.substr(begin, std::min<std::size_t>(end - begin + 1, 256));
}

std::vector<std::filesystem::path> sortedFolderEntries(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace Quolen::Platform
