// Quolen::Command::VerifyCmsCommand: answers "VerifyCms" with whether a CMS signed-data message
// verifies against the user's certificate store, why not, and the content it carries.
#pragma once

#include "command/WebExtensionCommand.hpp"

#include <json/value.h>

#include <memory>
#include <string>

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

    bool validateTransaction(std::string request) override;
    bool configureTransaction(std::string request) override;
    bool executeTransaction(std::string request) override;
    std::string commitTransaction(std::string request) override;
    bool rollbackTransaction(std::string request) override;

private:
    std::unique_ptr<quolen::sign::RootRepository> m_repository;
    Json::Value m_request;
    Json::Value m_result{Json::objectValue};
    std::string m_signedContent;
};

} // namespace Quolen::Command
