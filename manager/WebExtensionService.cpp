// The transaction map of the WebExtension protocol and its sixteen transaction operations.
#include "manager/WebExtensionService.hpp"

#include "app/Logger.hpp"
#include "manager/TransactionRunner.hpp"

#include <utility>

namespace Quolen::Manager {

namespace {

using Operation = std::string (WebExtensionService::*)(const std::string&, Command::Observer);

// Each map key must equal the name its operation hands to runTransaction (the stringized macro
// argument below), since the command is created from that name. A repeated name would be dropped
// by emplace, which keeps the first entry.
const std::pair<const char*, Operation> kTransactions[] = {
    {"ListCertificate", &WebExtensionService::ListCertificate},
    {"Sign", &WebExtensionService::Sign},
    {"Ping", &WebExtensionService::Ping},
    {"ListCSP", &WebExtensionService::ListCSP},
    {"ListPKCS11", &WebExtensionService::ListPKCS11},
    {"DNA", &WebExtensionService::DNA},
    {"GetCertificate", &WebExtensionService::GetCertificate},
    {"GetVersion", &WebExtensionService::GetVersion},
    {"CreateA1CSR", &WebExtensionService::CreateA1CSR},
    {"CreateA3CSR", &WebExtensionService::CreateA3CSR},
    {"InstallA1Certificate", &WebExtensionService::InstallA1Certificate},
    {"InstallA3Certificate", &WebExtensionService::InstallA3Certificate},
    {"VerifyCms", &WebExtensionService::VerifyCms},
    {"InstallChainCertificate", &WebExtensionService::InstallChainCertificate},
    {"GetGeoCoordinate", &WebExtensionService::GetGeoCoordinate},
    {"SignWithPKCS5", &WebExtensionService::SignWithPKCS5},
};

} // namespace

// The map is filled once here and keeps `this`, which is why copying is deleted.
WebExtensionService::WebExtensionService()
{
    App::logInfo("Init - {0}", "WebExtensionService");
    App::logInfo("Creating Transaction Map - Function - {1} - line: {0}", __LINE__, "WebExtensionService");
    for (const auto& [name, operation] : kTransactions) {
        // A pointer to a virtual member dispatches through the virtual table.
        m_transactions.emplace(
            name, [this, operation = operation](const std::string& request, Command::Observer observer) {
                return (this->*operation)(request, std::move(observer));
            });
    }
    // A std::map iterates in key order, so the log lists the names alphabetically ("CreateA1CSR"
    // first), not in table order.
    for (const auto& entry : m_transactions) {
        App::logInfo("-----Registered transaction - {0}", entry.first);
    }
    App::logInfo("End - {0}", "WebExtensionService");
}

// Returns a reference to the member, so the map lives only as long as the service.
TransactionMap& WebExtensionService::getTransactionMap()
{
    return m_transactions;
}

// Every operation hands its arguments to the one runner body under its own name.
#define QUOLEN_TRANSACTION_OPERATION(Name)                                                       \
    std::string WebExtensionService::Name(const std::string& request, Command::Observer observer) \
    {                                                                                            \
        return runTransaction(#Name, request, std::move(observer));                              \
    }

// Each line defines one operation; for example, Sign becomes a method that calls
// runTransaction("Sign", request, observer).
QUOLEN_TRANSACTION_OPERATION(ListCertificate)
QUOLEN_TRANSACTION_OPERATION(Sign)
QUOLEN_TRANSACTION_OPERATION(Ping)
QUOLEN_TRANSACTION_OPERATION(ListCSP)
QUOLEN_TRANSACTION_OPERATION(ListPKCS11)
QUOLEN_TRANSACTION_OPERATION(DNA)
QUOLEN_TRANSACTION_OPERATION(GetCertificate)
QUOLEN_TRANSACTION_OPERATION(GetVersion)
QUOLEN_TRANSACTION_OPERATION(CreateA1CSR)
QUOLEN_TRANSACTION_OPERATION(CreateA3CSR)
QUOLEN_TRANSACTION_OPERATION(InstallA1Certificate)
QUOLEN_TRANSACTION_OPERATION(InstallA3Certificate)
QUOLEN_TRANSACTION_OPERATION(VerifyCms)
QUOLEN_TRANSACTION_OPERATION(InstallChainCertificate)
QUOLEN_TRANSACTION_OPERATION(GetGeoCoordinate)
QUOLEN_TRANSACTION_OPERATION(SignWithPKCS5)

#undef QUOLEN_TRANSACTION_OPERATION

} // namespace Quolen::Manager
