// p11-kit keeps one small text file per registered module ("name: value" lines); its list is
// this machine's registry of installed providers. Only the files are read: loading a module
// would run its code.
#include "platform/CryptoProviders.hpp"

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>

#include "platform/FolderSearch.hpp"
#include "platform/RegularFile.hpp"
#include "platform/SpecialFolders.hpp"

namespace Quolen::Platform {

namespace {

const std::string moduleSuffix = ".module";

// p11-kit's configuration files are a few lines each; a bigger one is no configuration.
constexpr std::size_t maxConfigurationBytes = 64 * 1024;

std::string trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n\v\f";
    const auto begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// "~" is the home folder and "~/.config" the XDG configuration folder when one is set.
// @return the folder to read; empty when it names a home that cannot be found.
std::string expandedFolder(const std::string& folder)
{
    if (folder != "~" && folder.rfind("~/", 0) != 0) {
        return folder;
    }
    const std::string rest = folder.size() > 2 ? folder.substr(2) : std::string();
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if ((rest == ".config" || rest.rfind(".config/", 0) == 0) && configHome != nullptr && configHome[0] == '/') {
        return std::string(configHome) + rest.substr(7);
    }
    const std::string home = specialFolderPath(SpecialFolder::Profile);
    return home.empty() ? std::string() : home + "/" + rest;
}

// @return the module's name when the file name is one p11-kit reads as a module configuration.
std::optional<std::string> moduleNameOf(const std::string& fileName)
{
    if (fileName.size() <= moduleSuffix.size()
        || fileName.compare(fileName.size() - moduleSuffix.size(), moduleSuffix.size(), moduleSuffix) != 0
        || std::isalnum(static_cast<unsigned char>(fileName.front())) == 0) {
        return std::nullopt;
    }
    return fileName.substr(0, fileName.size() - moduleSuffix.size());
}

struct ModuleFile {
    bool readable = false;
    std::optional<std::string> module; ///< the "module" value, when the file sets one
};

ModuleFile readModuleFile(const std::string& path)
{
    ModuleFile result;
    const auto input = openRegularFile(path);
    if (!input) {
        return result;
    }
    std::string text;
    char buffer[4096];
    while (text.size() <= maxConfigurationBytes && input->read(buffer, sizeof(buffer)).gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(input->gcount()));
    }
    if (text.size() > maxConfigurationBytes || input->bad()) {
        return result;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            return result; // p11-kit refuses the whole file
        }
        if (trimmed(line.substr(0, colon)) == "module") {
            result.module = trimmed(line.substr(colon + 1));
        }
    }
    result.readable = true;
    return result;
}

} // namespace

std::vector<std::string> defaultP11KitModuleFolders()
{
    return {"/usr/share/p11-kit/modules", "/etc/pkcs11/modules", "~/.config/pkcs11/modules"};
}

std::vector<std::pair<std::string, std::string>> installedCryptoProviders(const std::vector<std::string>& moduleFolders)
{
    std::map<std::string, std::string> modules; // name -> module path; empty: not loadable
    for (const std::string& configured : moduleFolders) {
        const std::string folder = expandedFolder(configured);
        if (folder.empty()) {
            continue;
        }
        for (const FolderEntry& entry : searchFolder(folder)) {
            const auto name = moduleNameOf(entry.name);
            if (entry.isFolder || !name) {
                continue;
            }
            const ModuleFile file = readModuleFile(entry.path);
            if (!file.readable) {
                continue;
            }
            // A file without "module" keeps what an earlier folder set, as p11-kit merges them.
            if (file.module) {
                modules[*name] = *file.module;
            } else {
                modules.try_emplace(*name);
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> providers;
    for (const auto& [name, module] : modules) {
        if (!module.empty()) {
            providers.emplace_back(name, module);
        }
    }
    return providers;
}

} // namespace Quolen::Platform
