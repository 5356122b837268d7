// The cryptographic providers installed on this machine: the PKCS#11 modules registered with
// p11-kit, read from its configuration files without loading any module.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Quolen::Platform {

/// p11-kit's module configuration folders on Debian: the packages' folder, the system
/// administrator's, and the user's ("~" is the user's home, "~/.config" $XDG_CONFIG_HOME when
/// that is set, as p11-kit expands them).
std::vector<std::string> defaultP11KitModuleFolders();

/// Reads the ".module" files of the folders, later folders taking precedence: a module that a
/// later folder configures again takes its "module" value from there, and an empty value
/// removes it (as a user configuration disables a system module). A file that is not a
/// regular file, whose name does not start with a letter or digit, or that holds a line
/// without ":" registers nothing. Missing or unreadable folders are skipped.
/// @return (module name, module path as configured) in name order; the name is the file name
/// without ".module", as p11-kit names its modules.
std::vector<std::pair<std::string, std::string>> installedCryptoProviders(const std::vector<std::string>& moduleFolders);

} // namespace Quolen::Platform
