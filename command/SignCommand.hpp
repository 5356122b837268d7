// Quolen::Command::SignCommand: answers "Sign" with one signature (CMS or raw RSA) per content
// item, made with a certificate of the user's stores or of a PKCS#11 token.
#pragma once

#include "command/WebExtensionCommand.hpp"
#include "tools/RequestReading.hpp"

#include <json/value.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quolen::sign {
class DigitalCertificate;
class RootRepository;
} // namespace quolen::sign

namespace Quolen::Command {

/// Request: "RepositoryType" (exactly "CAPI" or "PKCS11"), "DyLibProvider" (required for
/// "PKCS11"), "CertificatesAccount", "Sign" ("CMS", also when empty, or "RSA"), "SignType"
/// ("attached" or "detached"), "Hash" (required with CMS; SHA-1 or else SHA-256), "Encoding"
/// (exactly "text" or "base64"), "applayDigest" (a text; "false" means base64 contents are given
/// as hexadecimal digests), "Criterio" ("FingerPrint" and/or "SerialNumber" of the signer) and
/// "Content" (items of "Id" and "Value").
/// Answer: the header with the name "Sign" and "detail", one {"Id", "Value"} per item, or
/// "NotFound" when no own certificate matches a criterion the request gives. For a token the PIN
/// is asked through the application's "showPin" until the token accepts it; an empty PIN cancels.
/// Failures carry the prefix "Sign".
class SignCommand : public WebExtensionCommand {
public:
    SignCommand();
    ~SignCommand() override;

    bool validateTransaction(const std::string& request) override;
    /// Creates the repository; for a token asks the PIN and logs in.
    bool configureTransaction(const std::string& request) override;
    /// Finds the signer and signs every content item.
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

private:
    /// The PIN validator's answer to one text of the dialog. Never raises.
    std::pair<bool, std::string> tryPin(const std::string& typed);
    bool matches(const quolen::sign::DigitalCertificate& certificate) const;
    void signContents(const quolen::sign::DigitalCertificate& certificate, bool digestGiven);
    /// The signature of one content value, base64; empty when the signature kind is neither CMS nor RSA.
    std::string signValue(const quolen::sign::DigitalCertificate& certificate, std::string_view value,
                          bool digestGiven);

    // Shared, as the token helpers replace it after a refused PIN.
    std::shared_ptr<quolen::sign::RootRepository> m_repository;
    // The road's one reading of the request, whose contents may run to megabytes: read in place.
    Tools::RequestDocument m_request = std::make_shared<const Json::Value>();
    Json::Value m_result{Json::objectValue};
    std::string m_repositoryType;
    std::string m_signType;
    std::string m_signatureKind;
    std::string m_hash;
    std::string m_fingerPrint;
    std::string m_serialNumber;
    std::string m_encoding;
    std::string m_dyLibProvider;
    bool m_machine = false;
};

} // namespace Quolen::Command
