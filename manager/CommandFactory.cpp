// The table of transaction names and the commands that carry them out.
#include "manager/CommandFactory.hpp"

// Commands: include each registered command's header here.
#include "command/CreateCSRA1Command.hpp"
#include "command/CreateCSRA3Command.hpp"
#include "command/DNACommand.hpp"
#include "command/GetCertificateCommand.hpp"
#include "command/GetGeoCoordinateCommand.hpp"
#include "command/InstallA1CertificateCommand.hpp"
#include "command/InstallA3CertificateCommand.hpp"
#include "command/InstallChainCertificateCommand.hpp"
#include "command/ListCSPCommand.hpp"
#include "command/ListCertificateCommand.hpp"
#include "command/ListPKCS11Command.hpp"
#include "command/PingCommand.hpp"
#include "command/SignCommand.hpp"
#include "command/SignWithPKCS5Command.hpp"
#include "command/VerifyCmsCommand.hpp"
#include "command/VersionCommand.hpp"

#include <exception>

namespace Quolen::Manager {

namespace {

using Maker = Command::WebExtensionCommand* (*)();

template <typename ConcreteCommand>
Command::WebExtensionCommand* make()
{
    return new ConcreteCommand();
}

// To register a command, put make<ItsClass> in its row (and include its header above).
// A row without a maker makes the runner answer that the command is not available.
const std::pair<const char*, Maker> kCommands[] = {
    {"ListCertificate", make<Command::ListCertificateCommand>},
    {"Sign", make<Command::SignCommand>},
    {"Ping", make<Command::PingCommand>},
    {"ListCSP", make<Command::ListCSPCommand>},
    {"ListPKCS11", make<Command::ListPKCS11Command>},
    {"DNA", make<Command::DNACommand>},
    {"GetCertificate", make<Command::GetCertificateCommand>},
    {"GetVersion", make<Command::VersionCommand>},
    {"CreateA1CSR", make<Command::CreateCSRA1Command>},
    {"CreateA3CSR", make<Command::CreateCSRA3Command>},
    {"InstallA1Certificate", make<Command::InstallA1CertificateCommand>},
    {"InstallA3Certificate", make<Command::InstallA3CertificateCommand>},
    {"VerifyCms", make<Command::VerifyCmsCommand>},
    {"InstallChainCertificate", make<Command::InstallChainCertificateCommand>},
    {"GetGeoCoordinate", make<Command::GetGeoCoordinateCommand>},
    {"SignWithPKCS5", make<Command::SignWithPKCS5Command>},
};

} // namespace

Command::WebExtensionCommand* createCommand(std::string name)
{
    for (const auto& [transaction, maker] : kCommands) {
        if (name != transaction) {
            continue;
        }
        if (maker == nullptr) {
            return nullptr;
        }
        try {
            return maker();
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return nullptr;
}

} // namespace Quolen::Manager
