// Quolen::Command::CreateCSRA1Command: a new software key pair, kept in a password-protected key
// file, and its certificate request.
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

/// Answers "CreateA1CSR": asks the user for a new password (typed twice), generates an RSA key
/// pair in software, writes it encrypted under that password to "<alias>.pfxk" in the profile
/// folder (owner-only; a pending key file of the same alias is kept beside it as
/// "<alias>.pfxk.<n>", so that its request can still be installed) and answers "Csr",
/// the base64 DER of a PKCS#10 request for it with the subject of "Attributes".
class CreateCSRA1Command : public WebExtensionCommand {
public:
    CreateCSRA1Command();
    ~CreateCSRA1Command() override;

    /// Reads "RepositoryType" ("SOFTWARE" in any letter case), "KeyLength" (1024 to 16384;
    /// missing, zero or not digits: 2048), "Alias" (missing: "1234"; refused when it is no plain
    /// file name) and "Attributes".
    bool validateTransaction(const std::string& request) override;
    /// Asks for the new password; "Cancelado" when the user gives up.
    bool configureTransaction(const std::string& request) override;
    /// Generates the key pair and the request, then writes the key file.
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

private:
    std::pair<bool, std::string> checkPassword(const std::string& text);

    std::shared_ptr<quolen::sign::RootRepository> m_repository;
    Json::Value m_request;
    Json::Value m_result;
    std::string m_keyPassword;
    std::string m_alias;
    std::uint32_t m_keyLength = 0;
    std::string m_repositoryType;
    SubjectFields m_subject;
};

} // namespace Quolen::Command
