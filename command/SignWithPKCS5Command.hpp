// Quolen::Command::SignWithPKCS5Command: an RSA signature with the key of an A1 key file or of a token.
#pragma once

#include "command/WebExtensionCommand.hpp"
#include "tools/RequestReading.hpp"

#include <json/value.h>

#include <memory>
#include <string>
#include <string_view>

namespace quolen::sign {
class RootRepository;
}

namespace Quolen::Command {

/// Answers "SignWithPKCS5": after the user's password (key file) or PIN (token) is accepted,
/// signs the bytes of "Content" (base64) with RSA PKCS#1 v1.5 over SHA-256 and answers
/// "detail" {"Value": the base64 signature}. The key is the one of "<Alias>.pfxk" in the profile
/// folder ("SOFTWARE") or the token's key of "CertificatePem" ("PKCS11"); a certificate whose
/// public key is not the key's is refused.
class SignWithPKCS5Command : public WebExtensionCommand {
public:
    SignWithPKCS5Command();
    ~SignWithPKCS5Command() override;

    /// Reads "RepositoryType" (exactly "SOFTWARE" or "PKCS11"), "DyLibProvider" (required with
    /// "PKCS11"), "Alias" (required with "SOFTWARE", a plain file name), "Content" and
    /// "CertificatePem" (both required).
    bool validateTransaction(const std::string& request) override;
    /// Finds the key file ("SOFTWARE") or opens the token, then asks for the password or PIN
    /// until it opens the key; "Cancelado" when the user gives up.
    bool configureTransaction(const std::string& request) override;
    /// Decodes the content (line breaks skipped, anything else outside base64 refused) and signs it.
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

private:
    std::pair<bool, std::string> checkPin(const std::string& text);
    bool isSoftware() const;

    std::unique_ptr<quolen::sign::RootRepository> m_repository;
    // The road's one reading of the request; m_content is read in place from it.
    Tools::RequestDocument m_request = std::make_shared<const Json::Value>();
    Json::Value m_result;
    std::string m_repositoryType;
    std::string m_hash;
    std::string m_pin;
    std::string m_dyLibProvider;
    std::string m_alias;
    std::string m_keyFilePath;
    bool m_keyFileGone = false; ///< the key file vanished while its password was asked
    std::string_view m_content;
    std::string m_convertedContent; // m_content of a "Content" that is no JSON string
    std::string m_certificatePem;
};

} // namespace Quolen::Command
