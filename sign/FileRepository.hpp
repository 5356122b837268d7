// The repository of one software RSA key pair, its certificate and CA certificates, held in memory.
#pragma once

#include "sign/RootRepository.hpp"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct PKCS12_st PKCS12;

namespace quolen::sign {

/**
 * A software-key repository. It generates a key pair (for A1 requests), saves
 * and reloads it as a password-protected PEM text, accepts the issued
 * certificate and CA certificates, and writes everything as a PKCS#12 file.
 * Copies (and clone) share one record. Passwords arrive as wide text and are
 * narrowed to the low eight bits of each character before OpenSSL sees them.
 */
class FileRepository : public RootRepository {
public:
    /// What the record holds.
    static constexpr int STATE_PKCS12 = 1;      ///< key pair, certificate and the PKCS#12 structure last saved
    static constexpr int STATE_EMPTY = 2;       ///< no key
    static constexpr int STATE_KEY_PAIR = 3;    ///< key pair without certificate
    static constexpr int STATE_CERTIFICATE = 4; ///< key pair and its certificate

    /// An empty repository (state 2) remembering path; nothing is opened.
    /// @throws InitException when OpenSSL cannot be initialised.
    explicit FileRepository(const std::wstring& path);
    /// A repository in state 3 holding privateKey (shared) under label.
    /// @throws SignBaseException "There isn't any private key" for an empty key.
    FileRepository(std::shared_ptr<EVP_PKEY> privateKey, const std::wstring& label, const std::wstring& path);
    FileRepository(const FileRepository&) = default;
    FileRepository& operator=(const FileRepository&) = default;
    ~FileRepository() override;

    /// One of the STATE_ values.
    int getState() const;
    std::wstring getLabel() const;
    std::wstring getPath() const;
    /// @throws SignBaseException "Cannot extract public key. It lacks a public key." in state 2.
    RsaPublicKey getPublicKey() const;

    /**
     * Writes key, certificate and CA certificates as PKCS#12 DER to out, with the
     * certificate's common name as friendly name; the structure is kept (state 1).
     * @throws SerializeException without certificate or on an OpenSSL failure;
     *         SignBaseException "Name Entry Not Found" for a certificate without common name.
     */
    void saveAsPkcs12(const std::wstring& password, std::ostream& out);
    /**
     * As saveAsPkcs12 to a stream, but hands the whole DER to store, and keeps the
     * structure (state 1) only once store has returned: a store that throws (a
     * file that cannot be written) leaves the repository as it was, and its
     * exception passes through unchanged.
     */
    void saveAsPkcs12(const std::wstring& password, const std::function<void(const std::string& der)>& store);
    /**
     * Writes the public key (PEM "PUBLIC KEY") and the private key (PEM encrypted
     * PKCS#8, AES-128-CBC under password) to out. loadKeyPair reads it back.
     * @throws SerializeException in state 2 or on an OpenSSL failure.
     */
    void saveKeyPair(const std::wstring& password, std::ostream& out) const;
    /**
     * Reads what saveKeyPair wrote: a new repository in state 3 holding the key.
     * @throws SerializeException for a wrong password, a damaged or truncated text.
     */
    static FileRepository loadKeyPair(const std::wstring& password, std::istream& in, const std::wstring& path);
    /**
     * The public key of what saveKeyPair wrote, from its first block alone: no password is
     * needed to tell which key a key file holds.
     * @throws SerializeException when that block is no public key.
     */
    static RsaPublicKey readPublicKey(std::istream& in);

    RootRepository* clone() const override;
    void login(const std::wstring& pin) override;
    void logout() override;
    /// @returns true when it became the own certificate or a CA certificate. @throws CertificateAddException.
    bool addCertificate(const DigitalCertificate& certificate) override;
    /// The own certificate (FILTER_OWN, states 1 and 4), then the CA certificates of the selected categories.
    /// @throws SearchCertificateException in state 2, or wrapping the callback's exception.
    void enumerateCertificates(unsigned long flags, const EnumerationCallback& callback) override;
    /// Replaces all key material with a new RSA key (exponent 65537), state 3.
    /// @throws KeyGenerationException for a length outside 1024..16384 (nothing changed) or when generation fails (state 2).
    KeyPair makeKeyPair(const std::wstring& label, int bits) override;
    /// @throws SignException when there is no key, no certificate or another certificate.
    PrivateKeyRef getPrivateKey(const DigitalCertificate& certificate) override;
    /// @throws SignException "There isn't any private key" in state 2.
    PrivateKeyRef getPrivateKeyUnchecked(const DigitalCertificate& certificate) override;
    /// PKCS#1 v1.5 over a DigestInfo of hashName; an empty name pads the bytes unchanged (type 1).
    /// @throws SignException.
    Bytes signDigest(const std::string& hashName, const Bytes& digest, const PrivateKeyRef& key) override;
    /// @throws DecryptException.
    Bytes decryptData(const Bytes& cipher, const PrivateKeyRef& key) override;

private:
    // Builds the structure, lets write put it out, then keeps it (state 1).
    void savePkcs12(const std::wstring& password, const std::function<void(PKCS12*)>& write);

    class FileRepositoryImpl;
    std::shared_ptr<FileRepositoryImpl> m_impl;
};

} // namespace quolen::sign
