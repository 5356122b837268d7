// Quolen::Command::CreateCSRA3Command: a new key pair on a PKCS#11 token and its certificate request.
#pragma once

#include "command/EnrolmentRequest.hpp"
#include "command/WebExtensionCommand.hpp"

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>

namespace quolen::sign {
class RootRepository;
}

namespace Quolen::Command {

/// Answers "CreateA3CSR": after the user's token PIN is accepted, generates an RSA key pair on
/// the token of "DyLibProvider", labelled with "Alias", and answers "Csr", the base64 DER of a
/// PKCS#10 request for it with the subject of "Attributes", signed on the token.
class CreateCSRA3Command : public WebExtensionCommand {
public:
    CreateCSRA3Command();
    ~CreateCSRA3Command() override;

    /// Reads "RepositoryType" ("PKCS11" in any letter case), "DyLibProvider", "KeyLength"
    /// (1024 to 16384; missing, zero or not digits: 2048), "Alias" (missing: "1234") and "Attributes".
    bool validateTransaction(const std::string& request) override;
    /// Opens the token and asks for its PIN until the token accepts one; "Cancelado" when the
    /// user gives up. The token stays logged in for execute.
    bool configureTransaction(const std::string& request) override;
    /// Generates the key pair and the request on the token.
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

private:
    std::pair<bool, std::string> checkPin(const std::string& text);

    std::shared_ptr<quolen::sign::RootRepository> m_repository;
    Json::Value m_request;
    Json::Value m_result;
    std::string m_keyPassword;
    std::string m_alias;
    std::uint32_t m_keyLength = 0;
    std::string m_repositoryType;
    std::string m_modulePath;
    SubjectFields m_subject;
};

} // namespace Quolen::Command
