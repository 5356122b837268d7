// Settings of the signing library that the application may override from its configuration
// file. The library never reads that file itself; the application hands the values over
// once (at start-up of the host, at run of the service) and every later reader sees them.
#pragma once

#include <string>
#include <vector>

namespace quolen::sign {

struct LibrarySettings {
    // Each feature adds its own members here, with the built-in default as initialiser.

    /// Folders whose PKCS#11 modules may be loaded although root does not own
    /// them ("TrustedModuleFolders"); modules elsewhere must be root's alone.
    std::vector<std::string> trustedModuleFolders;
};

/// @return a copy of the current settings (the defaults until setLibrarySettings ran).
/// Safe to call from any thread.
LibrarySettings librarySettings();

/// Replaces the settings for every later caller. Safe to call from any thread.
void setLibrarySettings(const LibrarySettings& settings);

} // namespace quolen::sign
