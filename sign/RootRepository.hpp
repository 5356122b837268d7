// The one interface through which callers reach certificates and private keys,
// wherever they are stored. The base class holds the search, chain and signing
// algorithms built on the primitives that each repository supplies.
#pragma once

#include "sign/Bytes.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/DistinguishedName.hpp"
#include "sign/RepositoryTypes.hpp"

#include <functional>
#include <string>
#include <vector>

namespace quolen::sign {

class CertificateRequest;
struct CsrSubjectEntry;
struct CsrAltNameEntry;

class RootRepository {
public:
    /// Answer of an enumeration callback.
    enum Then { Continue = 0, Stop = 1 };

    using CertificateFunction = std::function<void(const DigitalCertificate&)>;
    using EnumerationCallback = std::function<Then(const DigitalCertificate&)>;
    using CertificatePredicate = std::function<bool(const DigitalCertificate&)>;

    virtual ~RootRepository();

    /// A new repository of the same class sharing this one's state (a login on one is seen by all); owned by the caller.
    virtual RootRepository* clone() const = 0;
    /// Opens the repository with a PIN or password. The base does nothing.
    /// @throws RepositoryLoginException when refused.
    virtual void login(const std::wstring& pin);
    /// The base does nothing.
    virtual void logout();
    /// Calls function for each certificate of the selected categories; its exceptions end the enumeration.
    virtual void forEachCertificate(unsigned long flags, const CertificateFunction& function);
    /// @throws DigitalCertiNotFoundException "FingerprintOfCertificate: <fingerprint>".
    virtual DigitalCertificate findByFingerprint(const std::string& fingerprint);
    /// @throws DigitalCertiNotFoundException "Issuer: /CN=..., Serial Number: <serial>".
    virtual DigitalCertificate findByIssuerAndSerial(const DistinguishedName& issuer, const std::string& serial);
    /// The CA whose subject is the certificate's issuer and whose key verifies its signature.
    /// @throws DigitalCertiNotFoundException "This DigitalCertificate is self-signed" or "Issuer not found".
    virtual DigitalCertificate findIssuer(const DigitalCertificate& certificate);
    /// The certificate and its issuers towards the root: status COMPLETE, or
    /// INCOMPLETE when an issuer is missing or the issuers lead back into the chain.
    virtual CertificateChain getChain(const DigitalCertificate& certificate);
    /// New key pair and a PKCS#10 request for it. @throws KeyGenerationException.
    virtual CertificateRequest createCsr(const std::wstring& keyLabel, const std::vector<CsrSubjectEntry>& subject,
                                         const std::vector<CsrAltNameEntry>& altNames, int keyLength);
    virtual CertificateRequest createDefaultCsr(const std::wstring& keyLabel, int keyLength);
    virtual CertificateRequest createCsrFromFields(const std::wstring& keyLabel, const std::wstring& country,
                                                   const std::wstring& state, const std::wstring& locality,
                                                   const std::wstring& organization,
                                                   const std::wstring& organizationalUnit,
                                                   const std::wstring& commonName, int keyLength);
    /// Stores a certificate. @returns false when it was not stored. @throws CertificateAddException.
    virtual bool addCertificate(const DigitalCertificate& certificate) = 0;
    /// Signs data with the certificate's key (hash name "" = sign the data unchanged). @throws SignException.
    virtual Bytes sign(const Bytes& data, const DigitalCertificate& certificate, const std::string& hashName);
    /// As sign, with a key taken without matching the certificate. @throws SignException.
    virtual Bytes signUnchecked(const Bytes& data, const DigitalCertificate& certificate, const std::string& hashName);
    /// Signs a ready digest. @throws SignException.
    virtual Bytes signHash(const Bytes& digest, const DigitalCertificate& certificate, const std::string& hashName);
    /// Signs a digest through signWithMechanism. @throws SignException.
    virtual Bytes signWithMechanismFor(const Bytes& digest, const DigitalCertificate& certificate,
                                       const std::string& hashName, bool pad);
    /// Decrypts with the certificate's key. @throws DecryptException.
    virtual Bytes decrypt(const Bytes& cipher, const DigitalCertificate& certificate);
    /// Calls callback for each certificate of the selected categories until it answers Stop.
    /// @throws SearchCertificateException.
    virtual void enumerateCertificates(unsigned long flags, const EnumerationCallback& callback) = 0;
    /// The base throws std::runtime_error "Not implemented".
    virtual Bytes signWithMechanism(const std::string& hashName, const Bytes& digest, const PrivateKeyRef& key,
                                    bool pad);
    /// The first certificate (any category) that accept answers true for.
    /// @throws DigitalCertiNotFoundException with an empty text.
    virtual DigitalCertificate findFirst(const CertificatePredicate& accept);
    /// Generates an RSA key pair of bits bits. @throws KeyGenerationException, MemoryHardwareFullException.
    virtual KeyPair makeKeyPair(const std::wstring& label, int bits) = 0;
    /// The key of the certificate. @throws SignException.
    virtual PrivateKeyRef getPrivateKey(const DigitalCertificate& certificate) = 0;
    /// The repository's key without matching the certificate; the base gives an empty reference.
    virtual PrivateKeyRef getPrivateKeyUnchecked(const DigitalCertificate& certificate);
    /// Digests data with hashName (evpDigest) and signs the digest; an empty name signs the data unchanged.
    virtual Bytes signData(const Bytes& data, const PrivateKeyRef& key, const std::string& hashName);
    /// PKCS#1 v1.5 over a DigestInfo of hashName, or over the bytes unchanged when hashName is empty.
    virtual Bytes signDigest(const std::string& hashName, const Bytes& digest, const PrivateKeyRef& key) = 0;
    /// PKCS#1 v1.5 decryption.
    virtual Bytes decryptData(const Bytes& cipher, const PrivateKeyRef& key) = 0;

protected:
    /// Loads OpenSSL's error texts once per process.
    RootRepository();
    RootRepository(const RootRepository&) = default;
    RootRepository& operator=(const RootRepository&) = default;
};

} // namespace quolen::sign
