// Quolen::Manager::WebExtensionService: the transaction map from transaction name to its runner.
#pragma once

#include "command/Command.hpp"
#include "manager/Service.hpp"

#include <functional>
#include <map>
#include <string>

namespace Quolen::Manager {

/// Carries out one transaction: (request text, observer) -> answer text.
using TransactionFunction = std::function<std::string(std::string, Command::Observer)>;
using TransactionMap = std::map<std::string, TransactionFunction>;

/// The sixteen transactions. Each map value calls the operation of the same name through the
/// virtual table, so a derived service's override is what the map reaches. The map holds
/// `this`: the service is neither copied nor moved.
class WebExtensionService : public Service {
public:
    /// Builds the map of all sixteen transactions and logs them.
    WebExtensionService();
    virtual ~WebExtensionService() = default;
    WebExtensionService(const WebExtensionService&) = delete;
    WebExtensionService& operator=(const WebExtensionService&) = delete;

    /// @return the map; it does not change after construction.
    virtual TransactionMap& getTransactionMap();

    // Each runs its transaction's command (see runTransaction) and returns the answer text;
    // they raise nothing.
    virtual std::string ListCertificate(std::string request, Command::Observer observer);
    virtual std::string Sign(std::string request, Command::Observer observer);
    virtual std::string Ping(std::string request, Command::Observer observer);
    virtual std::string ListCSP(std::string request, Command::Observer observer);
    virtual std::string ListPKCS11(std::string request, Command::Observer observer);
    virtual std::string DNA(std::string request, Command::Observer observer);
    virtual std::string GetCertificate(std::string request, Command::Observer observer);
    virtual std::string GetVersion(std::string request, Command::Observer observer);
    virtual std::string CreateA1CSR(std::string request, Command::Observer observer);
    virtual std::string CreateA3CSR(std::string request, Command::Observer observer);
    virtual std::string InstallA1Certificate(std::string request, Command::Observer observer);
    virtual std::string InstallA3Certificate(std::string request, Command::Observer observer);
    virtual std::string VerifyCms(std::string request, Command::Observer observer);
    virtual std::string InstallChainCertificate(std::string request, Command::Observer observer);
    virtual std::string GetGeoCoordinate(std::string request, Command::Observer observer);
    virtual std::string SignWithPKCS5(std::string request, Command::Observer observer);

private:
    TransactionMap m_transactions;
};

} // namespace Quolen::Manager
