// The contract between the certificate store (platform/CertificateStore) and its NSS module,
// which the store loads on first use. Both sides are built together from this header; only
// the module includes NSS.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quolen::Platform {

using StoreBytes = std::vector<unsigned char>;

/// Outcome of one store operation: code 0, or the store's error code and its English text.
struct StoreStatus {
    int code = 0;
    std::string text;

    bool ok() const noexcept { return code == 0; }
};

/// Codes of a login that did not happen (the values of NSS's own codes, which the module checks).
constexpr int STORE_ERROR_BAD_PASSWORD = -8177;   ///< the password was refused, and no try is left
constexpr int STORE_ERROR_USER_CANCELLED = -8105; ///< the user gave no password
constexpr int STORE_ERROR_NO_KEY = -8166;         ///< the certificate's key is not in the database

/// The answer to one password offered for a protected database.
enum class PasswordTry {
    Accepted,    ///< logged in
    Refused,     ///< wrong; another password may be offered
    NoMoreTries, ///< wrong, and that was the last try: stop asking
};
/// Offers one password to the database (UTF-8 bytes).
using PasswordAttempt = std::function<PasswordTry(const std::string& password)>;
/**
 * Asks the user for a database's password, offering each one typed to attempt until it
 * answers Accepted or NoMoreTries; returning earlier means the user cancelled. An empty
 * prompt counts as a cancel.
 */
using PasswordPrompt = std::function<void(const PasswordAttempt& attempt)>;

/// The databases one operation works on. Folders are plain paths (no "sql:" prefix).
struct StoreDatabases {
    std::string user;    ///< the user's database: read and written
    std::string machine; ///< the machine's database, read-only; empty when there is none
    bool machineAccount = false; ///< reads go to the machine's database instead of the user's
};

/// One certificate of a database, with what the database says about it.
struct StoreCertificate {
    StoreBytes der;
    std::array<unsigned char, 20> sha1{}; ///< SHA-1 of der
    bool hasPrivateKey = false;           ///< its key is in the same database
    bool trustedCa = false;               ///< trusted as a CA for at least one purpose
};

/// One certificate of a chain, from the certificate asked about towards its root.
struct StoreChainElement {
    StoreBytes der;
    bool inAccount = false; ///< held by the database the chain was asked for
    bool trustedCa = false; ///< trusted as a CA for at least one purpose
};

/// How one certificate of an imported PKCS#12 is filed.
struct ImportedCertificatePlan {
    std::string nickname; ///< wished name; the module makes it unique
    bool trustAsRoot = false; ///< a root new or without any trust gets the root trust (never a TLS one)
};
/// The plan for each certificate (DER) of a PKCS#12 being imported.
using Pkcs12ImportPlan = std::function<ImportedCertificatePlan(const StoreBytes& der)>;

/// A private key held by the store. The store stays open while a key is held.
class StoreKey {
public:
    virtual ~StoreKey() = default;
    /// PKCS#1 v1.5 (block type 1) signature over input as given: a DigestInfo, or raw bytes.
    virtual StoreStatus sign(const StoreBytes& input, StoreBytes& signature) const = 0;
    /// PKCS#1 v1.5 decryption.
    virtual StoreStatus decrypt(const StoreBytes& cipher, StoreBytes& plain) const = 0;
    /// The key as a PRIVATEKEYBLOB (little-endian numbers); only keys made by generateKey.
    virtual StoreStatus exportPrivateKeyBlob(StoreBytes& blob) const = 0;
};

/**
 * The NSS half. One object per process, opened on the first operation; every operation is
 * safe to call from several threads at once.
 */
class CertificateStoreBackend {
public:
    /// Every certificate of the account's database, read in one pass.
    virtual StoreStatus list(const StoreDatabases& databases, std::vector<StoreCertificate>& certificates) = 0;
    /// The chain of a certificate as the store builds it (stops at a missing issuer).
    virtual StoreStatus chain(const StoreDatabases& databases, const StoreBytes& der,
                              std::vector<StoreChainElement>& elements) = 0;
    /// The key of a certificate of the account's database; asks for the password when needed.
    virtual StoreStatus privateKey(const StoreDatabases& databases, const StoreBytes& der,
                                   const PasswordPrompt& prompt, std::shared_ptr<StoreKey>& key) = 0;
    /**
     * Adds a certificate to the user's database. One already there is left as it is (its
     * trust included) and counts as added. trustAsRoot gives a new root the root trust, and
     * a root already there without any trust flag too.
     */
    virtual StoreStatus addCertificate(const StoreDatabases& databases, const StoreBytes& der,
                                       const std::string& nickname, bool trustAsRoot,
                                       const PasswordPrompt& prompt, bool& added) = 0;
    /// Imports keys and certificates of a PKCS#12 (password in UTF-8) into the user's database.
    virtual StoreStatus importPkcs12(const StoreDatabases& databases, const StoreBytes& pkcs12,
                                     const std::string& password, const Pkcs12ImportPlan& plan,
                                     const PasswordPrompt& prompt) = 0;
    /// A new exportable RSA key (exponent 65537) kept in memory only.
    virtual StoreStatus generateKey(int bits, std::shared_ptr<StoreKey>& key) = 0;
    /// Closes the store once no key is held any more; nothing opens it again in this process.
    virtual void close() = 0;

protected:
    ~CertificateStoreBackend() = default;
};

/// File name of the module; it lies beside the executable, on the executable's library path.
inline constexpr const char* CERTIFICATE_STORE_MODULE_FILE = "libQuolenCertificateStore.so";
/// The one function the module exports: its backend, which lives as long as the process.
inline constexpr const char* CERTIFICATE_STORE_MODULE_SYMBOL = "quolenCertificateStoreBackend";
using CertificateStoreEntry = CertificateStoreBackend* (*)();

} // namespace Quolen::Platform
