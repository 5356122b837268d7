// The system certificate store: the user's NSS certificate database (the one the browser
// uses) and, for the machine account, a read-only system database. Failures are reported as
// the platform reports them: false or null, with the calling thread's last error set.
#pragma once

#include "platform/CertificateStoreBackend.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Quolen::Platform {

struct CertificateStoreLocations {
    /// The user's database: a folder, "sql:" in front or not, "$HOME" at its start standing
    /// for the user's profile folder. Created (mode 0700) when missing.
    std::string userDatabase;
    /// The machine's database, in the same form; read only, and only when it holds one.
    std::string machineDatabase;
};

/**
 * The store as one account sees it. The NSS module is loaded and NSS opened on the first
 * operation of the process (never at start-up); the store is shared by every object and
 * thread of the process. Reads go to the account's database; writes always go to the
 * user's. Every operation returns false (or null) on failure with the thread's last error
 * set (Quolen::Platform::lastError and errorText), and is safe from any thread.
 */
class CertificateStore {
public:
    CertificateStore(CertificateStoreLocations locations, bool machineAccount);

    /// Every certificate of the account's database, with what the database says of each.
    bool list(std::vector<StoreCertificate>& certificates) const;
    /// The chain the store builds for der, from it towards its root.
    bool chain(const StoreBytes& der, std::vector<StoreChainElement>& elements) const;
    /// The key of a certificate of the account's database; asks for a password through prompt
    /// when the database has one (STORE_ERROR_USER_CANCELLED, STORE_ERROR_BAD_PASSWORD).
    std::shared_ptr<StoreKey> privateKey(const StoreBytes& der, const PasswordPrompt& prompt) const;
    /// Adds der to the user's database (see CertificateStoreBackend::addCertificate).
    bool add(const StoreBytes& der, const std::string& nickname, bool trustAsRoot, const PasswordPrompt& prompt,
             bool& added) const;
    /// Imports a PKCS#12 into the user's database, filing each certificate as plan says.
    bool importPkcs12(const StoreBytes& pkcs12, const std::string& password, const Pkcs12ImportPlan& plan,
                      const PasswordPrompt& prompt) const;
    /// A new exportable RSA key kept in memory.
    std::shared_ptr<StoreKey> generateKey(int bits) const;

    static bool sign(const StoreKey& key, const StoreBytes& input, StoreBytes& signature);
    static bool decrypt(const StoreKey& key, const StoreBytes& cipher, StoreBytes& plain);
    static bool exportPrivateKeyBlob(const StoreKey& key, StoreBytes& blob);

private:
    /// The databases of an operation; false with the last error set when a location is unusable.
    bool databases(StoreDatabases& resolved) const;

    CertificateStoreLocations m_locations;
    bool m_machineAccount;
};

/**
 * Closes the store for the rest of the process: NSS shuts down as soon as no key is held
 * (at once when none is), and no operation opens it again. Called on the way out of the
 * host and of the service. Does nothing (loads nothing) when the store was never used.
 */
void closeCertificateStore();

} // namespace Quolen::Platform
