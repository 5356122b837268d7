// Quolen::Command::InstallA1CertificateCommand: an issued certificate joined with the key of its
// key file, saved as PKCS#12 and installed with its key into the user's certificate store.
#pragma once

#include "command/WebExtensionCommand.hpp"

#include <json/value.h>

#include <memory>
#include <string>

namespace quolen::sign {
class DigitalCertificate;
class RootRepository;
} // namespace quolen::sign

namespace Quolen::Command {

/// Answers "InstallA1Certificate": asks for the password of the alias's pending key file that
/// holds the key of "CertificatePem" ("<alias>.pfxk" in the profile folder, or a kept copy of
/// an earlier request's, "<alias>.pfxk.<n>"), joins the certificate with that key, writes both
/// to "<alias>_out.pfx" on the desktop under the same password (owner-only; an earlier file is
/// replaced only by a complete new one), installs them into the user's store "MY", deletes
/// that key file alone and answers "Status" "true".
class InstallA1CertificateCommand : public WebExtensionCommand {
public:
    InstallA1CertificateCommand();
    ~InstallA1CertificateCommand() override;

    /// Reads "CertificatePem" (required), "RepositoryType" (exactly "SOFTWARE") and "Alias"
    /// (missing: "1234"; refused when it is no plain file name), and builds the certificate.
    bool validateTransaction(const std::string& request) override;
    /// Finds the key file ("CSR não encontrada." without one), then asks for its password until
    /// it opens the key; "Cancelado" when the user gives up, "CSR não encontrada." when the key
    /// file was installed by another request meanwhile.
    bool configureTransaction(const std::string& request) override;
    /// Joins, writes, installs and deletes the key file. A certificate issued for another key
    /// fails before any file is written; the key file stays after any failure.
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

private:
    std::pair<bool, std::string> checkPassword(const std::string& text);

    std::shared_ptr<quolen::sign::RootRepository> m_repository;
    std::shared_ptr<quolen::sign::DigitalCertificate> m_certificate;
    Json::Value m_request;
    Json::Value m_result;
    std::string m_keyPassword;
    std::string m_alias;
    std::string m_repositoryType;
    std::string m_certificatePem;
    std::string m_keyFilePath;
    bool m_keyFileGone = false; ///< the key file vanished while its password was asked
};

} // namespace Quolen::Command
