// One X.509 certificate as a shared immutable value, with its identity and display data.
#pragma once

#include "sign/Bytes.hpp"
#include "sign/DigitalCertificateDetail.hpp"
#include "sign/DistinguishedName.hpp"
#include "sign/RsaPublicKey.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

typedef struct x509_st X509;
typedef struct asn1_string_st ASN1_STRING;

namespace quolen::sign {

class DigitalCertificate {
public:
    /**
     * From a PEM "CERTIFICATE" block, raw DER bytes in a string, or base64 DER.
     * @throws std::invalid_argument "Base64 passado [<text>] não é válido" when it is none of them
     * (the text's first KiB, marked as cut when longer).
     * @throws SignBaseException when the text is neither PEM nor DER and holds a non-base64 character.
     */
    explicit DigitalCertificate(const std::string& text);
    /// From DER bytes. @throws SignBaseException "Cannot decode certificate" when they do not decode.
    DigitalCertificate(const unsigned char* der, std::size_t length);
    /// Owns a duplicate of certificate; the caller keeps its own.
    /// @throws ArchiveException when OpenSSL cannot duplicate it.
    explicit DigitalCertificate(const X509* certificate);

    /// SHA-1 of the DER as lower-case hex pairs joined by single spaces (59 characters).
    std::string getFingerprint() const;
    /// The serial number's content bytes, laid out like the fingerprint.
    std::string getSerialNumber() const;
    Bytes getEncoded() const;
    DistinguishedName getSubjectName() const;
    DistinguishedName getIssuerName() const;
    std::vector<DistinguishedName::Entry> getSubjectEntries() const;
    /// The first commonName of the subject. @throws SignBaseException "Name Entry Not Found".
    std::string getCommonName() const;
    /// @throws SignBaseException "Error unpacking public key" or the RsaPublicKey texts.
    RsaPublicKey getPublicKey() const;
    /// 1-4 for the first policy under 2.16.76.1.2.1 to .4 (matched as text prefix), else 0.
    int getCertificateType() const;
    bool isEndEntity() const;
    bool isIssuingCa() const;
    /// Self-signed root: self-issued without constraints, or a CA that OpenSSL flags self-signed.
    bool isSelfSigned() const;
    /// Same object, or equal fingerprints.
    bool operator==(const DigitalCertificate& other) const;
    bool operator!=(const DigitalCertificate& other) const { return !(*this == other); }
    /// A new detail record owned by the caller.
    std::unique_ptr<DigitalCertificateDetail> getDetail() const;

    /// The OpenSSL certificate, shared by all copies; read-only, never free it.
    X509* x509() const;

private:
    class DigitalCertificateImpl;
    std::shared_ptr<DigitalCertificateImpl> m_impl;
};

/// CA check reports 0, no basicConstraints, and subject equals issuer.
bool isSelfIssuedWithoutConstraints(X509* x509, const DigitalCertificate& certificate);
/// No basicConstraints, or cA true with no (or a positive) path length.
bool allowsSubordinateCa(X509* x509);
/// SHA-1 fingerprint text of a certificate ("" when the digest fails).
std::string fingerprintOf(X509* x509);
/// Content bytes as lower-case hex pairs joined by single spaces ("" when empty).
std::string hexBytes(const ASN1_STRING* string);
/// Removes spaces and colons, lower-cases, and puts one space after every two characters.
std::string normalizeFingerprint(const std::string& thumbprint);
/**
 * Reads up to 20 hexadecimal numbers separated by white space into output (the
 * low byte of each); bytes without a number are set to 0.
 */
void fingerprintBytes(const std::string& thumbprint, unsigned char output[20]);
/// subject (dd/mm/YYYY ~ dd/mm/YYYY) of the validity.
std::string validityLabel(const DigitalCertificate& certificate);

} // namespace quolen::sign
