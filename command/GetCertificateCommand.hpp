// Quolen::Command::GetCertificateCommand: answers "GetCertificate" with one certificate, found by
// its serial number, as base64 DER.
#pragma once

#include "command/WebExtensionCommand.hpp"

#include <json/value.h>

#include <memory>
#include <string>

namespace quolen::sign {
class RootRepository;
}

namespace Quolen::Command {

/// Request: "RepositoryType" (handed to the repository factory as given), "SerialNumber" (the
/// serial in decimal digits), "DyLibProvider" (for "PKCS11") and "CertificatesAccount"
/// ("COMPUTER" in any letter case, blanks around allowed, selects the machine's stores).
/// Answer: the header with the name "GetCertificate" and "Certficado", the base64 DER of the
/// last own certificate whose serial matches. Failures carry the prefix
/// "GetCertificateCommand"; the command writes no log lines.
class GetCertificateCommand : public WebExtensionCommand {
public:
    GetCertificateCommand();
    ~GetCertificateCommand() override;

    bool validateTransaction(const std::string& request) override;
    bool configureTransaction(const std::string& request) override;
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

private:
    std::unique_ptr<quolen::sign::RootRepository> m_repository;
    Json::Value m_request;
    Json::Value m_result{Json::objectValue};
    std::string m_repositoryType;
    std::string m_requestedSerial;
};

} // namespace Quolen::Command
