// Quolen::Command::InstallChainCertificateCommand: installs a list of certificates, such as a
// certification chain, into the current user's certificate store.
#pragma once

#include "command/WebExtensionCommand.hpp"

#include <json/value.h>

#include <string>

namespace Quolen::Command {

/// Answers "InstallChainCertificate": each entry of the request's "Certificates" ({"Id",
/// "base64"}) goes to the user's store, which files it by category (roots, other authorities,
/// the rest), and the answer's "Certificates" reports per entry "Successfully Installed",
/// "Already Installed" or "Not Installed" (see installCertificates). Configure and validate log.
class InstallChainCertificateCommand : public WebExtensionCommand {
public:
    InstallChainCertificateCommand();
    ~InstallChainCertificateCommand() override;

    /// @throws Quolen::Exceptions::CommandException "... - Lista de certificados deve conter um ou
    ///         mais valores" when "Certificates" is missing, empty, or neither list nor object.
    bool validateTransaction(const std::string& request) override;
    bool configureTransaction(const std::string& request) override;
    /// @throws Quolen::Exceptions::CommandException for an entry that is no certificate, a list or
    ///         entry of the wrong shape, or a store that cannot be searched. Certificates added
    ///         for the entries before the failure stay in the store.
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

private:
    Json::Value m_certificateList;
    Json::Value m_request;
    Json::Value m_result;
};

} // namespace Quolen::Command
