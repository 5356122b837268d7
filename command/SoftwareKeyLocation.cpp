// Alias check and the two paths of a software key.
#include "command/SoftwareKeyLocation.hpp"

#include "app/OSTools.hpp"

#include <stdexcept>

namespace Quolen::Command {

namespace {

std::string folderOrThrow(const char* specialFolder, const char* what)
{
    std::string folder = App::getSpecialFolderPath(specialFolder);
    if (folder.empty()) {
        throw std::runtime_error(std::string("No ") + what + " folder for the key files");
    }
    return folder;
}

} // namespace

void checkAlias(const std::string& alias)
{
    // The alias comes from a page: it must stay a plain file name in the user's own folders.
    bool plainName = alias != "." && alias != "..";
    for (const char c : alias) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') {
            plainName = false;
        }
    }
    if (!plainName) {
        throw std::invalid_argument("Alias argument is invalid");
    }
}

std::string keyFilePathFor(const std::string& alias)
{
    return folderOrThrow("CSIDL_PROFILE", "profile") + "/" + alias + ".pfxk";
}

std::string pkcs12OutputPathFor(const std::string& alias)
{
    return folderOrThrow("CSIDL_DESKTOPDIRECTORY", "desktop") + "/" + alias + "_out.pfx";
}

} // namespace Quolen::Command
