// The repository operations built on the primitives each repository supplies.
#include "sign/RootRepository.hpp"

#include "sign/Digest.hpp"
#include "sign/OpenSslInit.hpp"
#include "sign/OpenSslTypes.hpp"
#include "sign/SignExceptions.hpp"

#include <openssl/err.h>

#include <sstream>
#include <stdexcept>

namespace quolen::sign {

namespace {

// Signing failures leave as SignException (and decryption ones as
// DecryptException): the area exception passes unchanged, any other is wrapped.
template <typename AreaException, typename Operation>
Bytes runWrapped(Operation operation)
{
    // Exceptions that do not derive from std::exception are caught by neither handler and pass
    // through unchanged.
    try {
        return operation();
    } catch (const AreaException&) {
        // This handler must come before the std::exception one, because every area exception is
        // itself a std::exception and would otherwise be wrapped a second time.
        throw;
    } catch (const std::exception& caught) {
        // Wrapping keeps the inner text after the area prefix. For example, a HardwareException
        // raised during sign leaves as a SignException reading "Error - Signing - " followed by
        // the HardwareException's own text.
        throw AreaException(caught.what());
    }
}

} // namespace

// Every concrete repository passes through this constructor, so OpenSSL error texts are loaded
// before any repository operation can report an OpenSSL failure.
RootRepository::RootRepository()
{
    loadOpenSslErrorStrings();
}

RootRepository::~RootRepository() = default;

// This default accepts any PIN without checking it. Repositories that need a login override it.
void RootRepository::login(const std::wstring&)
{
}

void RootRepository::logout()
{
}

void RootRepository::forEachCertificate(unsigned long flags, const CertificateFunction& function)
{
    // Adapts the plain function to an enumeration callback that always answers Continue, so every
    // certificate in the selected categories is visited. An exception thrown by function leaves
    // enumerateCertificates and ends the walk.
    enumerateCertificates(flags, [&function](const DigitalCertificate& certificate) {
        function(certificate);
        return Continue;
    });
}

DigitalCertificate RootRepository::findFirst(const CertificatePredicate& accept)
{
    // The match is collected here because the callback can only answer Continue or Stop. It cannot
    // return the certificate itself.
    std::vector<DigitalCertificate> matches;
    enumerateCertificates(FILTER_ALL, [&](const DigitalCertificate& certificate) {
        if (accept(certificate)) {
            matches.push_back(certificate);
            // Stop ends the enumeration at the first accepted certificate, so later matches are
            // never examined.
            return Stop;
        }
        return Continue;
    });
    if (matches.empty()) {
        throw DigitalCertiNotFoundException();
    }
    return matches.front();
}

DigitalCertificate RootRepository::findByFingerprint(const std::string& fingerprint)
{
    try {
        return findFirst([&fingerprint](const DigitalCertificate& certificate) {
            return certificate.getFingerprint() == fingerprint;
        });
    } catch (const DigitalCertiNotFoundException&) {
        // The empty-text exception from findFirst is replaced with one that names the fingerprint,
        // for example "Error - Digital Certificate not found - FingerprintOfCertificate: ab12".
        throw DigitalCertiNotFoundException("FingerprintOfCertificate: " + fingerprint);
    }
}

DigitalCertificate RootRepository::findByIssuerAndSerial(const DistinguishedName& issuer, const std::string& serial)
{
    try {
        return findFirst([&](const DigitalCertificate& certificate) {
            // The serial is compared first, so the issuer names are compared only for certificates
            // whose serial already matches.
            return certificate.getSerialNumber() == serial && certificate.getIssuerName() == issuer;
        });
    } catch (const DigitalCertiNotFoundException&) {
        std::ostringstream text;
        text << "Issuer: " << issuer << ", Serial Number: " << serial;
        throw DigitalCertiNotFoundException(text.str());
    }
}

DigitalCertificate RootRepository::findIssuer(const DigitalCertificate& certificate)
{
    // A self-signed certificate is its own issuer. It is refused before the search, so a root can
    // never be returned as its own issuer.
    if (certificate.isSelfSigned()) {
        throw DigitalCertiNotFoundException("This DigitalCertificate is self-signed");
    }
    const DistinguishedName issuerName = certificate.getIssuerName();
    std::vector<DigitalCertificate> found;
    // Only certificates in the CA categories are offered as candidates. A certificate outside
    // FILTER_ANY_CA is never returned, even if its key verifies the signature.
    enumerateCertificates(FILTER_ANY_CA, [&](const DigitalCertificate& candidate) {
        if (!(candidate.getSubjectName() == issuerName)) {
            return Continue;
        }
        // Same subject is not enough: a re-keyed CA shares it. The key must verify the signature.
        const EvpPkeyPtr key(candidate.getPublicKey().toEvpKey());
        const bool verified = X509_verify(certificate.x509(), key.get()) == 1;
        // The OpenSSL error queue is cleared after every candidate. This stops a rejected
        // candidate's errors from showing up in a later, unrelated OpenSSL error report.
        ERR_clear_error();
        if (!verified) {
            return Continue;
        }
        found.push_back(candidate);
        return Stop;
    });
    if (found.empty()) {
        throw DigitalCertiNotFoundException("Issuer not found");
    }
    return found.front();
}

CertificateChain RootRepository::getChain(const DigitalCertificate& certificate)
{
    CertificateChain chain;
    // The chain always starts with the certificate itself, so even an INCOMPLETE chain holds at
    // least that one certificate.
    chain.certificates.push_back(certificate);
    try {
        while (!chain.certificates.back().isSelfSigned()) {
            DigitalCertificate issuer = findIssuer(chain.certificates.back());
            // CAs that certify each other would make the walk endless: a certificate
            // met twice ends the chain as incomplete, since no root was reached.
            for (const DigitalCertificate& earlier : chain.certificates) {
                if (earlier == issuer) {
                    chain.status = CertificateChain::INCOMPLETE;
                    return chain;
                }
            }
            chain.certificates.push_back(std::move(issuer));
        }
        chain.status = CertificateChain::COMPLETE;
    } catch (const DigitalCertiNotFoundException&) {
        // A missing issuer keeps the partial chain built so far rather than failing the call.
        // Other exceptions, such as a SearchCertificateException from the enumeration, still
        // propagate.
        chain.status = CertificateChain::INCOMPLETE;
    }
    return chain;
}

Bytes RootRepository::sign(const Bytes& data, const DigitalCertificate& certificate, const std::string& hashName)
{
    // Uses the key matched to the certificate. Any failure while fetching the key or signing
    // reaches the caller as a SignException.
    return runWrapped<SignException>([&] { return signData(data, getPrivateKey(certificate), hashName); });
}

Bytes RootRepository::signUnchecked(const Bytes& data, const DigitalCertificate& certificate,
                                    const std::string& hashName)
{
    // Identical to sign except that the key comes from getPrivateKeyUnchecked. In the base class
    // that key is an empty reference.
    return runWrapped<SignException>([&] { return signData(data, getPrivateKeyUnchecked(certificate), hashName); });
}

Bytes RootRepository::signHash(const Bytes& digest, const DigitalCertificate& certificate, const std::string& hashName)
{
    // The caller supplies the digest, so no hashing happens here. hashName only selects the
    // DigestInfo used by signDigest.
    return runWrapped<SignException>([&] { return signDigest(hashName, digest, getPrivateKey(certificate)); });
}

Bytes RootRepository::signWithMechanismFor(const Bytes& digest, const DigitalCertificate& certificate,
                                           const std::string& hashName, bool pad)
{
    // In the base class, signWithMechanism throws std::runtime_error. runWrapped turns that into a
    // SignException reading "Error - Signing - Not implemented".
    return runWrapped<SignException>(
        [&] { return signWithMechanism(hashName, digest, getPrivateKey(certificate), pad); });
}

Bytes RootRepository::decrypt(const Bytes& cipher, const DigitalCertificate& certificate)
{
    // Runs through runWrapped, so key or decryption failures surface as a DecryptException rather
    // than a SignException.
    return runWrapped<DecryptException>([&] { return decryptData(cipher, getPrivateKey(certificate)); });
}

Bytes RootRepository::signWithMechanism(const std::string&, const Bytes&, const PrivateKeyRef&, bool)
{
    throw std::runtime_error("Not implemented");
}

PrivateKeyRef RootRepository::getPrivateKeyUnchecked(const DigitalCertificate&)
{
    return PrivateKeyRef();
}

Bytes RootRepository::signData(const Bytes& data, const PrivateKeyRef& key, const std::string& hashName)
{
    const Bytes digest = evpDigest(data.data(), data.size(), hashName);
    if (digest.empty()) {
        // When evpDigest yields no bytes, the data itself is passed to signDigest unchanged
        // instead of a digest.
        return signDigest(hashName, data, key);
    }
    return signDigest(hashName, digest, key);
}

} // namespace quolen::sign
