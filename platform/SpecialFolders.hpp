// The user's well-known folders: profile, desktop and the application-state folder.
#pragma once

#include <string>

namespace Quolen::Platform {

enum class SpecialFolder {
    Desktop,       // XDG_DESKTOP_DIR of user-dirs.dirs, else $HOME/Desktop
    Profile,       // $HOME, else the password database's home
    CommonAppData, // $XDG_STATE_HOME, else $HOME/.local/state
};

/// @return the folder's path without a trailing "/"; empty when it cannot be determined
/// (callers must treat that as an error, never as a prefix).
std::string specialFolderPath(SpecialFolder folder);

} // namespace Quolen::Platform
