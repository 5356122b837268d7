// Quolen::Command::InstallA3CertificateCommand: an issued certificate written onto the token
// that holds its key.
#pragma once

#include "command/WebExtensionCommand.hpp"

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>

namespace quolen::sign {
class DigitalCertificate;
class RootRepository;
} // namespace quolen::sign

namespace Quolen::Command {

/// Answers "InstallA3Certificate": after the user's token PIN is accepted, stores the
/// certificate of "CertificatePem" on the token of "DyLibProvider", beside its key pair and
/// with the key's CKA_ID, and answers "Status" "true".
class InstallA3CertificateCommand : public WebExtensionCommand {
public:
    InstallA3CertificateCommand();
    ~InstallA3CertificateCommand() override;

    /// Reads "KeyLength" (must begin with a number; otherwise unused), "RepositoryType" (exactly
    /// "PKCS11"), "DyLibProvider", "Alias" and "CertificatePem", and builds the certificate.
    bool validateTransaction(const std::string& request) override;
    /// Opens the token and asks for its PIN until the token accepts one; "Cancelado" when the
    /// user gives up.
    bool configureTransaction(const std::string& request) override;
    /// Writes the certificate (a certificate already there is not written again). An end-entity
    /// certificate whose key is not on the token is refused and nothing is written. After a
    /// success the token's session is closed.
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

private:
    std::pair<bool, std::string> checkPin(const std::string& text);
    void addCertificateToToken();

    std::shared_ptr<quolen::sign::RootRepository> m_repository;
    std::shared_ptr<quolen::sign::DigitalCertificate> m_certificate;
    Json::Value m_request;
    Json::Value m_result;
    std::string m_keyPassword;
    std::string m_alias;
    std::uint32_t m_keyLength = 0;
    std::string m_certificatePem;
    std::string m_repositoryType;
    std::string m_modulePath;
};

} // namespace Quolen::Command
