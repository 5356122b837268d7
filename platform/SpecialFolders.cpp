// XDG locations of the user's folders, from the environment first, as the desktop does.
#include "platform/SpecialFolders.hpp"

#include <cstdlib>
#include <fstream>

#include <pwd.h>
#include <unistd.h>

namespace Quolen::Platform {

namespace {

// An unset variable and one set to the empty string both come back empty, and callers treat them
// the same way.
std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The loop stops at one character, so "/" stays "/" and is never emptied; for example
// "/srv/home//" becomes "/srv/home".
std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string homeFolder()
{
    std::string home = environmentValue("HOME");
    if (home.empty()) {
        // The password database is consulted only when HOME is unset or empty, and it is looked up
        // by the real user id.
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
            home = entry->pw_dir;
        }
    }
    return withoutTrailingSlash(home);
}

// user-dirs.dirs holds shell assignments such as XDG_DESKTOP_DIR="$HOME/Desktop".
std::string desktopFromUserDirs(const std::string& home)
{
    std::string configHome = environmentValue("XDG_CONFIG_HOME");
    if (configHome.empty()) {
        configHome = home + "/.config";
    }
    std::ifstream file(configHome + "/user-dirs.dirs");
    const std::string key = "XDG_DESKTOP_DIR=\"";
    std::string line;
    // The first line longer than 4096 bytes ends the scan, so entries after it are not seen.
    while (std::getline(file, line) && line.size() <= 4096) {
        if (line.rfind(key, 0) != 0 || line.back() != '"') {
            continue;
        }
        // The text between the opening and closing quotes is taken as it stands, with no
        // unescaping.
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // Only a leading "$HOME" is expanded: "$HOME/Desktop" with home "/srv/u" gives
        // "/srv/u/Desktop". A relative result is skipped and the scan goes on.
        if (value.rfind("$HOME", 0) == 0) {
            value = home + value.substr(5);
        }
        if (!value.empty() && value.front() == '/') {
            return withoutTrailingSlash(value);
        }
    }
    return {};
}

} // namespace

std::string specialFolderPath(SpecialFolder folder)
{
    const std::string home = homeFolder();
    switch (folder) {
    case SpecialFolder::Profile:
        return home;
    case SpecialFolder::Desktop: {
        // An empty home gives an empty result rather than the rootward path "/Desktop".
        if (home.empty()) {
            return {};
        }
        const std::string configured = desktopFromUserDirs(home);
        return configured.empty() ? home + "/Desktop" : configured;
    }
    case SpecialFolder::CommonAppData: {
        const std::string state = withoutTrailingSlash(environmentValue("XDG_STATE_HOME"));
        // A relative XDG_STATE_HOME is ignored in favour of the home-based default.
        if (!state.empty() && state.front() == '/') {
            return state;
        }
        return home.empty() ? std::string() : home + "/.local/state";
    }
    }
    return {};
}

} // namespace Quolen::Platform
