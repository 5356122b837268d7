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
    // The certificate store ("UserCertificateDatabase", "MachineCertificateDatabase",
    // "MachineTrustAnchors"): the user's NSS database ($HOME stands for the profile folder,
    // resolved at use), the machine's read-only database and the system's trust anchors.
    std::string userCertificateDatabase = "sql:$HOME/.pki/nssdb";
    std::string machineCertificateDatabase = "/etc/pki/nssdb";
    std::string machineTrustAnchors = "/etc/ssl/certs/ca-certificates.crt";
    // Passwords of the PKCS#12 blobs the store repository writes and imports at once, in
    // memory ("PendingKeyPkcs12Password", "FileImportPkcs12Password").
    std::wstring pendingKeyPkcs12Password = L"tulipmax";
    std::wstring fileImportPkcs12Password = L"9573";
};

/// @return a copy of the current settings (the defaults until setLibrarySettings ran).
/// Safe to call from any thread.
LibrarySettings librarySettings();

/// Replaces the settings for every later caller. Safe to call from any thread.
void setLibrarySettings(const LibrarySettings& settings);

} // namespace quolen::sign
