// Quolen::Command::PingCommand: the configured servers, stamped with the time they were listed.
#pragma once

#include "command/WebExtensionCommand.hpp"

#include <json/value.h>

#include <string>

namespace Quolen::Command {

/// Answers "Ping" with {"Servers": [...]} from the "Servers" of the current folder's
/// "server.json", optionally only those whose "Type" is exactly the request's "ServerType".
/// The answer has no header; when no server qualifies it is {"success":null}. Does not log.
class PingCommand : public WebExtensionCommand {
public:
    PingCommand();
    ~PingCommand() override;

    bool configureTransaction(const std::string& request) override;
    /// Reads "Hostname", "IsServer", "Ip", "Port" and "ServerType" as texts (missing: empty).
    bool validateTransaction(const std::string& request) override;
    /// Lists the qualifying servers; none, or no readable configuration file, lists nothing.
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

private:
    Json::Value m_request;
    Json::Value m_result;
    // Read from the request as the extension sends them; only the server type filters.
    std::string m_hostname;
    std::string m_isServer;
    std::string m_ip;
    std::string m_port;
    std::string m_serverType;
};

} // namespace Quolen::Command
