// Quolen::Command::ListCSPCommand: the names of the cryptographic providers installed here.
#pragma once

#include "command/WebExtensionCommand.hpp"

#include <json/value.h>

#include <string>
#include <utility>
#include <vector>

namespace Quolen::Command {

/// Answers "ListCSP" with the answer header (name "ListCsp") and "CSPs": one {"provider": name}
/// per installed provider (App::listCryptoProviders), or the single {"provider": "CSPs não
/// encontradas"} when there is none. The request's "Filter" is read and has no effect.
class ListCSPCommand : public WebExtensionCommand {
public:
    ListCSPCommand();
    ~ListCSPCommand() override;

    bool configureTransaction(const std::string& request) override;
    bool validateTransaction(const std::string& request) override;
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

private:
    std::vector<std::pair<std::string, std::string>> m_providers;
    Json::Value m_request;
    Json::Value m_result;
    std::string m_filter;
};

} // namespace Quolen::Command
