// Quolen::Command::VerifyCmsCommand: answers "VerifyCms" with whether a CMS signed-data message
// verifies against the user's certificate store, why not, and the content it carries.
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

/// Request: "SignedContent", the DER of a CMS signed-data message in base64 (whole groups of four,
/// no line breaks). Answer: the header with the name "VerifyCms", "ResultEnvelopedData" ("true"
/// or "false"), "ResultEnvelopedDataMsg" (empty, or why it did not verify, in Portuguese) and
/// "EnvelopedData" (the signed content: as it is when it is UTF-8, else each byte as the
/// character of that value). Chains come from the current user's stores, whatever the request
/// says. Failures carry the prefix "VerifyCmsCommand".
class VerifyCmsCommand : public WebExtensionCommand {
public:
    VerifyCmsCommand();
    ~VerifyCmsCommand() override;

    bool validateTransaction(const std::string& request) override;
    bool configureTransaction(const std::string& request) override;
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

private:
    std::unique_ptr<quolen::sign::RootRepository> m_repository;
    // The road's one reading of the request; m_signedContent is read in place from it.
    Tools::RequestDocument m_request = std::make_shared<const Json::Value>();
    Json::Value m_result{Json::objectValue};
    std::string_view m_signedContent;
    std::string m_convertedContent; // m_signedContent of a value that is no JSON string
};

} // namespace Quolen::Command
