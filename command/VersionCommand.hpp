// Quolen::Command::VersionCommand: answers "GetVersion" with the program's four-part version.
#pragma once

#include "command/WebExtensionCommand.hpp"

#include <json/value.h>

#include <string>

namespace Quolen::Command {

/// Answer: the header with the name "GetVersion" and "VersionApp", e.g. "1.0.0.8".
/// Failures carry the prefix "VersionCommand"; the command writes no log lines.
class VersionCommand : public WebExtensionCommand {
public:
    VersionCommand();
    ~VersionCommand() override;

    /// Parses the request (it has no parameters).
    bool validateTransaction(const std::string& request) override;
    bool configureTransaction(const std::string& request) override;
    /// Fills the answer with the compiled-in version.
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

private:
    Json::Value m_request;
    Json::Value m_result{Json::objectValue};
};

} // namespace Quolen::Command
