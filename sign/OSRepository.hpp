// The repository over the system certificate store: the user's NSS certificate database,
// or the machine's database and trust anchors.
#pragma once

#include "sign/RootRepository.hpp"

#include <memory>
#include <string>

namespace Quolen::Platform {
class StoreKey;
}

namespace quolen::sign {

class FileRepository;

/// Key specifications of a store key (the values the other platform reports).
constexpr unsigned long AT_KEYEXCHANGE = 1;
constexpr unsigned long AT_SIGNATURE = 2;

/**
 * What the PrivateKeyRef of an OSRepository points to. A key of the database works like a
 * CNG key (ncryptKey): signDigest and decryptData use it, and signData digests first. A key
 * made by makeKeyPair works like a provider key (cryptProvider): only signData uses it,
 * hashing and signing in one step. With callerFree set the key serves one operation and is
 * released after it; a new getPrivateKey is needed for the next.
 */
struct WindowsPrivateKeyRef {
    std::shared_ptr<Quolen::Platform::StoreKey> ncryptKey;
    std::shared_ptr<Quolen::Platform::StoreKey> cryptProvider;
    unsigned long keySpec = 0;
    bool callerFree = false;
};

/**
 * The certificate stores "MY", "AddressBook", "CA" and "ROOT" of the current user or of the
 * machine. They classify the certificates of one database in a single pass: "MY" holds those
 * whose key is in the database, "ROOT" self-signed CAs trusted as CAs, "CA" every other CA
 * and "AddressBook" the rest. The user's database is read and written; with the machine flag
 * reads go to the machine's database and trust anchors (its "ROOT"), while writes still go
 * to the user's. Copies (clone) share the pending key pairs and the search cache; a
 * repository object is used by one thread at a time, while the store behind it serves all.
 */
class OSRepository : public RootRepository {
public:
    /// Reads the store locations and passwords of the library settings. Opens nothing.
    explicit OSRepository(bool machineStore);
    OSRepository(const OSRepository&) = default;
    OSRepository& operator=(const OSRepository&) = default;
    ~OSRepository() override;

    /**
     * Installs the key, certificate and CA certificates of fileRepository into the user's
     * store (through a PKCS#12 under the file-import password; fileRepository ends in state 1).
     * @throws CertificateAddException; SerializeException and the name exception of saveAsPkcs12.
     */
    void importFileRepository(FileRepository& fileRepository);

    RootRepository* clone() const override;
    /// @throws DigitalCertiNotFoundException "FingerprintOfCertificate: <fingerprint>";
    ///         SearchCertificateException when the store cannot be read.
    DigitalCertificate findByFingerprint(const std::string& fingerprint) override;
    /// Status 0 complete and trusted, 1 an issuer missing, 2 an element outside its validity,
    /// 999 anything else (untrusted root, bad signature, several faults, no chain).
    /// @throws DigitalCertiNotFoundException for a certificate in none of the stores.
    CertificateChain getChain(const DigitalCertificate& certificate) override;
    /**
     * A certificate for a pending key pair is installed with its key; any other goes to the
     * store of its category ("ROOT" with trust for e-mail and code signing only, "CA", "MY").
     * One already in the store is left as it is (its trust included) and reports true, but a
     * root there without any trust flag (what a PKCS#12 import leaves) takes the root trust.
     * @throws CertificateAddException.
     */
    bool addCertificate(const DigitalCertificate& certificate) override;
    /// @throws SearchCertificateException when the store cannot be read; the callback's own
    ///         exceptions pass unchanged.
    void enumerateCertificates(unsigned long flags, const EnumerationCallback& callback) override;
    /// A 2048-bit RSA key whatever bits says, pending until its certificate is added.
    /// @throws KeyGenerationException.
    KeyPair makeKeyPair(const std::wstring& label, int bits) override;
    /// @throws DigitalCertiNotFoundException; SignBaseException "Cannot get RSA key from private
    ///         key" for a certificate whose key is not RSA (before any password is asked);
    ///         RepositoryLoginException when the database password is refused or not given;
    ///         CapiException when there is no key.
    PrivateKeyRef getPrivateKey(const DigitalCertificate& certificate) override;
    /// Database keys: digest, then signDigest. Keys of makeKeyPair: hash names "SHA1",
    /// "SHA256", "SHA384", "SHA512" only (exact). @throws CapiException, SignException.
    Bytes signData(const Bytes& data, const PrivateKeyRef& key, const std::string& hashName) override;
    /// @throws SignException.
    Bytes signDigest(const std::string& hashName, const Bytes& digest, const PrivateKeyRef& key) override;
    /// @throws DecryptException.
    Bytes decryptData(const Bytes& cipher, const PrivateKeyRef& key) override;

    class SystemRepositoryImpl;

private:
    std::shared_ptr<SystemRepositoryImpl> m_impl;
};

} // namespace quolen::sign
