// A test PKI built with the OpenSSL API at test time: CAs, ICP-Brasil person and
// company certificates, odd certificates for edge cases, PKCS#12 files, and a
// builder to issue more (for a given key, public key or certificate request).
#pragma once

#include "sign/RsaPublicKey.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace QuolenTest {

using EvpKey = std::shared_ptr<EVP_PKEY>;
using X509Cert = std::shared_ptr<X509>;

/// ASN.1 string types an otherName value can be written with.
enum class OtherNameType { OctetString, PrintableString, Utf8String, Integer };

struct OtherName {
    std::string oid;
    std::string value;
    OtherNameType type = OtherNameType::OctetString;
};

/// An extension written byte for byte (for malformed or truncated values).
struct RawExtension {
    std::string oid;
    std::vector<unsigned char> value; ///< the extension's DER value (content of extnValue)
    bool critical = false;
};

/// How to build one certificate. Defaults give a v3 end-entity certificate valid from yesterday for ten years.
struct CertificateOptions {
    /// Subject entries in order: (short name, long name or dotted OID, UTF-8 value).
    std::vector<std::pair<std::string, std::string>> subject;
    /// Serial number as big-endian magnitude bytes; empty picks a fresh one.
    std::vector<unsigned char> serial;
    int version = 3; ///< 1 leaves out every extension
    /// Validity as ASN.1 time text: 13 characters (YYMMDDHHMMSSZ) give UTCTime,
    /// 15 (YYYYMMDDHHMMSSZ) GeneralizedTime; empty uses the day offsets.
    std::string notBefore;
    std::string notAfter;
    long notBeforeDays = -1;
    long notAfterDays = 3650;
    bool ca = false;
    int pathLength = -1;           ///< CA path length constraint; -1 for none
    bool basicConstraints = true;  ///< false leaves the extension out
    std::string keyUsage;          ///< OpenSSL text, e.g. "critical,digitalSignature,nonRepudiation"; empty: none
    std::string extendedKeyUsage;  ///< OpenSSL text, e.g. "clientAuth,emailProtection"; empty: none
    std::vector<std::string> policies; ///< dotted policy OIDs, in order
    std::vector<std::string> emails;   ///< rfc822Name entries of the subjectAltName
    std::vector<OtherName> otherNames; ///< otherName entries of the subjectAltName, after the e-mails
    bool keyIdentifiers = true;        ///< subject and authority key identifiers
    std::vector<RawExtension> rawExtensions;
    std::string digest = "SHA256";
};

/// One issued certificate with its key.
class TestCertificate {
public:
    TestCertificate(X509Cert certificate, EvpKey key);

    X509* x509() const { return m_certificate.get(); }
    EVP_PKEY* key() const { return m_key.get(); }
    const EvpKey& sharedKey() const { return m_key; }

    std::string pem() const;
    std::vector<unsigned char> der() const;
    /// The DER as a base64 text without line breaks.
    std::string base64() const;
    /// The private key as unencrypted PKCS#8 PEM.
    std::string privateKeyPem() const;
    /// SHA-1 thumbprint as lower-case hex pairs joined by spaces.
    std::string fingerprint() const;
    quolen::sign::RsaPublicKey publicKey() const;

    void writePem(const std::filesystem::path& path) const;
    void writeDer(const std::filesystem::path& path) const;

private:
    X509Cert m_certificate;
    EvpKey m_key;
};

/// A new RSA key (1024 bits by default: fast, and nothing under test depends on the size).
EvpKey newRsaKey(int bits = 1024);
/// An OpenSSL key holding only the public part.
EvpKey publicKeyOf(const quolen::sign::RsaPublicKey& key);

/**
 * Issues a certificate for subjectKey (only its public part is used). A null
 * issuer makes it self-signed with subjectKey. The issuer's key signs otherwise.
 */
TestCertificate issueCertificate(const TestCertificate* issuer, const CertificateOptions& options,
                                 const EvpKey& subjectKey);
/// Issues a certificate for the public key of a PKCS#10 request (PEM, DER or base64 DER).
TestCertificate issueForRequest(const TestCertificate& issuer, const std::string& request,
                                const CertificateOptions& options);

/// A PKCS#12 (DER) of certificate, its key and chain, under password, with friendly name.
std::vector<unsigned char> pkcs12Der(const TestCertificate& certificate, const std::string& password,
                                     const std::vector<const TestCertificate*>& chain = {},
                                     const std::string& friendlyName = "");
void writePkcs12(const std::filesystem::path& path, const TestCertificate& certificate, const std::string& password,
                 const std::vector<const TestCertificate*>& chain = {}, const std::string& friendlyName = "");

/// The standard output and error of "openssl <arguments>", to compare with OpenSSL's own reading.
/// Paths in arguments must not need shell quoting (temporary folders do not).
std::string opensslOutput(const std::string& arguments);

/// Writes bytes to a file (created or replaced).
void writeFile(const std::filesystem::path& path, const std::string& bytes);

/// ICP-Brasil holder values the standard person and company certificates carry.
namespace Icp {
inline const std::string personBirthDate = "01021980";
inline const std::string personCpf = "12345678901";
inline const std::string personNis = "10987654321";
inline const std::string personRg = "000001234567890";
inline const std::string personRgIssuer = "SSPSP ";
inline const std::string personCei = "123456789012";
inline const std::string voterId = "012345678901";
inline const std::string voterZone = "123";
inline const std::string voterSection = "4567";
inline const std::string voterCity = "SAO PAULO SP          ";
inline const std::string responsibleName = "CICLANO RESPONSAVEL";
inline const std::string cnpj = "12345678000199";
inline const std::string companyCei = "987654321098";
/// birthDate + cpf + nis + rg + rgIssuer of the person.
std::string personIdentity();
} // namespace Icp

/**
 * The standard certificates, each built on first use and kept for the life of
 * the process (shared()): nothing is written to disk until a test asks.
 */
class TestPki {
public:
    static TestPki& shared();

    const TestCertificate& root();         ///< self-signed, CA, no OU
    const TestCertificate& intermediate(); ///< CA, path length 1, issued by root (issuer without OU)
    const TestCertificate& issuing();      ///< CA, path length 0, issued by intermediate
    const TestCertificate& issuingTwin();  ///< same subject as issuing, another key
    const TestCertificate& person();       ///< ICP-Brasil person (2.16.76.1.3.1/.5/.6), policy A1, e-mail
    const TestCertificate& company();      ///< ICP-Brasil company (2.16.76.1.3.4/.2/.3/.7), policy A3
    const TestCertificate& expired();      ///< validity ended yesterday
    const TestCertificate& versionOne();   ///< v1, no extensions
    const TestCertificate& noCommonName(); ///< subject O and OU only
    const TestCertificate& twoCommonNames(); ///< CN "First Name" then CN "Second Name"
    const TestCertificate& utcTime1999();    ///< notBefore 990101000000Z, notAfter 491231235959Z
    const TestCertificate& generalizedTime2050(); ///< notAfter 20500101000000Z (GeneralizedTime)
    const TestCertificate& serial00A1();     ///< serial number bytes 00 A1
    const TestCertificate& selfIssuedWithoutConstraints(); ///< self-signed v3 without basicConstraints

    /// The person and company end-entity options, for variants of them.
    static CertificateOptions personOptions();
    static CertificateOptions companyOptions();
    /// Options of an end entity issued by issuing() with the given common name.
    static CertificateOptions endEntityOptions(const std::string& commonName);

    /// Writes every standard certificate as <name>.pem and <name>.der into folder.
    void writeAll(const std::filesystem::path& folder);

private:
    TestPki() = default;
    const TestCertificate& get(const std::string& name);

    std::recursive_mutex m_mutex;
    std::map<std::string, std::unique_ptr<TestCertificate>> m_certificates;
};

} // namespace QuolenTest
