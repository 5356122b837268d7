// The repository of certificates and keys on a PKCS#11 token or smart card.
#pragma once

#include "sign/RootRepository.hpp"

#include <memory>
#include <string>

namespace quolen::sign {

/**
 * Talks to a token through its vendor's PKCS#11 module, loaded at run time by
 * path (or by bare file name, through the system's search order). One session
 * is opened at construction; clones share it, and the last share closes it.
 */
class PKCS11Repository : public RootRepository {
public:
    class HardwareRepositoryImpl;

    /**
     * Loads the module (process-wide cache), initialises it when this is its
     * first user and opens a session on the last listed slot whose token is
     * initialised (readers also list empty or blank token slots after it).
     * @param modulePath path or file name, one wide code unit per byte.
     * @throws std::runtime_error "Module not loaded" when it does not load;
     *         "Module not trusted: " and the reason for a file that someone other
     *         than root could have written, outside the trusted module folders
     *         (nothing of it is loaded then); or naming the PKCS#11 function the
     *         module lacks. InitException for any failure setting up the token.
     */
    explicit PKCS11Repository(const wchar_t* modulePath);
    ~PKCS11Repository() override;

    /// A new repository sharing this one's session and login; owned by the caller.
    RootRepository* clone() const override;
    /// Logs the user in. The token's login is shared by every repository of the
    /// process, so "already logged in" counts as success only for the PIN that
    /// login was made with; another PIN is checked by the token afresh, which
    /// logs the token out when it is wrong. The narrowed PIN is wiped afterwards.
    /// @throws RepositoryLoginException (CKR_PIN_INCORRECT for a wrong PIN).
    void login(const std::wstring& pin) override;
    /// Closes the session and gives the module back: when no other repository
    /// uses it, it is finalised and unloaded. Every later operation of this
    /// repository and its clones fails with CKR_SESSION_CLOSED; destroying them is safe.
    void logout() override;
    /// False (nothing written) when the token holds the certificate already.
    /// @throws MemoryHardwareFullException, CertificateAddException.
    bool addCertificate(const DigitalCertificate& certificate) override;
    /// @throws SearchCertificateException.
    void enumerateCertificates(unsigned long flags, const EnumerationCallback& callback) override;
    /// Same signature as signDigest: the token applies the PKCS#1 padding, so
    /// pad changes nothing. @throws SignException.
    Bytes signWithMechanism(const std::string& hashName, const Bytes& digest, const PrivateKeyRef& key,
                            bool pad) override;
    /// RSA key pair on the token with a random 8-byte CKA_ID.
    /// @throws MemoryHardwareFullException (token full), KeyGenerationException.
    KeyPair makeKeyPair(const std::wstring& label, int bits) override;
    /// @throws SignException "DigitalCertificate not found in this hardware",
    ///         "No Private Key found for this certificate", or TOKEN_LOGGED_OUT_BY_REFUSED_PIN
    ///         when another repository's wrong PIN logged the token out.
    PrivateKeyRef getPrivateKey(const DigitalCertificate& certificate) override;
    /// The key of the certificate's public key, without looking for the certificate.
    /// @throws SignException "No Private Key found for this certificate".
    PrivateKeyRef getPrivateKeyUnchecked(const DigitalCertificate& certificate) override;
    /// CKM_RSA_PKCS over the DigestInfo of hashName (or the bytes as given when
    /// hashName is empty). @throws SignException.
    Bytes signDigest(const std::string& hashName, const Bytes& digest, const PrivateKeyRef& key) override;
    /// CKM_RSA_PKCS decryption. @throws DecryptException.
    Bytes decryptData(const Bytes& cipher, const PrivateKeyRef& key) override;

    /// True when the token reports its user PIN locked. @throws HardwareException "getTokenInfo".
    bool getTokenInfo();
    /// 2 when the token's largest CKM_RSA_PKCS key is 2048 bits or more, 1 from
    /// 1024, else 0. @throws HardwareException "getMechanismInfo".
    int getMechanismInfo();

private:
    explicit PKCS11Repository(std::shared_ptr<HardwareRepositoryImpl> impl);

    std::shared_ptr<HardwareRepositoryImpl> m_impl;
};

} // namespace quolen::sign
