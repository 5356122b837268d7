// A real NSS certificate database in a folder of a test, made and inspected with the NSS
// tools (certutil, pk12util), and the library settings that point the store at it.
#pragma once

#include "support/TestPki.hpp"

#include "sign/LibrarySettings.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace QuolenTest {

class CertificateDatabase {
public:
    /// Creates the database in folder (made when missing), with password or an empty one.
    explicit CertificateDatabase(std::filesystem::path folder, std::string password = "");

    const std::filesystem::path& folder() const { return m_folder; }
    /// "sql:<folder>", as the store's settings and the NSS tools name it.
    std::string location() const { return "sql:" + m_folder.string(); }

    /// Output of "certutil <arguments> -d <database>" (with the password file when there is one).
    /// @throws std::runtime_error when certutil fails.
    std::string certutil(const std::string& arguments) const;
    /// Adds a certificate (no key) under nickname with a trust text such as ",C,C".
    void addCertificate(const TestCertificate& certificate, const std::string& nickname, const std::string& trust);
    /// Imports certificate, its key and chain through pk12util.
    void importWithKey(const TestCertificate& certificate, const std::vector<const TestCertificate*>& chain = {},
                       const std::string& friendlyName = "");

    /// Nickname -> trust text, as "certutil -L" lists them.
    std::map<std::string, std::string> trustByNickname() const;
    /// Nicknames of the certificates whose key the database holds ("certutil -K").
    std::vector<std::string> nicknamesWithKey() const;

private:
    std::filesystem::path m_folder;
    std::string m_password;
};

/// Points the library's store settings at test locations while it lives; restores them after.
class ScopedStoreSettings {
public:
    ScopedStoreSettings(const std::string& userDatabase, const std::string& machineDatabase,
                        const std::string& machineTrustAnchors);
    ~ScopedStoreSettings();
    ScopedStoreSettings(const ScopedStoreSettings&) = delete;
    ScopedStoreSettings& operator=(const ScopedStoreSettings&) = delete;

private:
    quolen::sign::LibrarySettings m_previous;
};

} // namespace QuolenTest
