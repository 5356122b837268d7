// Quolen::Manager::WebExtensionService: the transaction map from transaction name to its runner.
#pragma once

#include "command/Command.hpp"
#include "manager/Service.hpp"

#include <functional>
#include <map>
#include <string>

namespace Quolen::Manager {

/// Carries out one transaction: (request text, observer) -> answer text. The request is read, never
/// copied: it may be the whole signed document of megabytes.
using TransactionFunction = std::function<std::string(const std::string&, Command::Observer)>;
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
    virtual std::string ListCertificate(const std::string& request, Command::Observer observer);
    virtual std::string Sign(const std::string& request, Command::Observer observer);
    virtual std::string Ping(const std::string& request, Command::Observer observer);
    virtual std::string ListCSP(const std::string& request, Command::Observer observer);
    virtual std::string ListPKCS11(const std::string& request, Command::Observer observer);
    virtual std::string DNA(const std::string& request, Command::Observer observer);
    virtual std::string GetCertificate(const std::string& request, Command::Observer observer);
    virtual std::string GetVersion(const std::string& request, Command::Observer observer);
    virtual std::string CreateA1CSR(const std::string& request, Command::Observer observer);
    virtual std::string CreateA3CSR(const std::string& request, Command::Observer observer);
    virtual std::string InstallA1Certificate(const std::string& request, Command::Observer observer);
    virtual std::string InstallA3Certificate(const std::string& request, Command::Observer observer);
    virtual std::string VerifyCms(const std::string& request, Command::Observer observer);
    virtual std::string InstallChainCertificate(const std::string& request, Command::Observer observer);
    virtual std::string GetGeoCoordinate(const std::string& request, Command::Observer observer);
    virtual std::string SignWithPKCS5(const std::string& request, Command::Observer observer);

private:
    TransactionMap m_transactions;
};

} // namespace Quolen::Manager
