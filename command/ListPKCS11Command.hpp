// Quolen::Command::ListPKCS11Command: which of the PKCS#11 modules a page lists are present and work.
#pragma once

#include "command/WebExtensionCommand.hpp"

#include <json/value.h>

#include <string>

namespace Quolen::Command {

/// Answers "ListPKCS11". The request's "ListPCKS11" lists candidate modules ({"description",
/// "path", "os"}); for each entry meant for this system ("os" holding "LINUX" in any letter
/// case) the answer's "detail" tells whether the file at "path" exists ("Exist") and, when
/// "ValidateHardware" is "TRUE" in any letter case, whether the module, loaded by its file name
/// alone through the library search path, reaches an initialised token ("ValidateHardware").
/// Entries for other systems are left out. Writes nothing to the log.
class ListPKCS11Command : public WebExtensionCommand {
public:
    ListPKCS11Command();
    ~ListPKCS11Command() override;

    bool configureTransaction(const std::string& request) override;
    bool validateTransaction(const std::string& request) override;
    /// @throws Quolen::Exceptions::CommandException "... - PKCS11 list is empty" when no entry is
    ///         meant for this system; the JSON library's text when the list or an entry has the
    ///         wrong shape. A module that fails its trial never fails the phase.
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

private:
    Json::Value m_request;
    Json::Value m_moduleList;
    Json::Value m_result;
};

} // namespace Quolen::Command
