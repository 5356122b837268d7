// Chain faults as bits, then one status for the set of them.
#include "sign/StoreChainStatus.hpp"

#include "sign/OpenSslTypes.hpp"
#include "sign/RepositoryTypes.hpp"

#include <openssl/err.h>

namespace quolen::sign {

namespace {

// Each fault has a bit of its own, so the faults of all links merge by OR into one set that the
// switch at the end reads as a whole.
constexpr unsigned long NOT_TIME_VALID = 0x1;
constexpr unsigned long NOT_SIGNATURE_VALID = 0x8;
constexpr unsigned long UNTRUSTED_ROOT = 0x20;
constexpr unsigned long PARTIAL_CHAIN = 0x10000;

// X509_cmp_current_time is negative for a time before now, positive for one after it and 0 when
// the time cannot be compared, so a certificate with an unreadable time counts as out of validity.
bool withinValidity(X509* certificate)
{
    return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0
           && X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

} // namespace

bool signedBy(const DigitalCertificate& certificate, const DigitalCertificate& issuer)
{
    EVP_PKEY* key = X509_get0_pubkey(issuer.x509());
    const bool verified = key != nullptr && X509_verify(certificate.x509(), key) == 1;
    // A failed key decode or X509_verify can leave entries on OpenSSL's error queue; clearing them
    // keeps this check out of later error reports.
    ERR_clear_error();
    return verified;
}

int storeChainStatus(const std::vector<ChainLink>& links)
{
    if (links.empty()) {
        return CertificateChain::PLATFORM_FAILURE;
    }
    unsigned long faults = 0;
    for (std::size_t i = 0; i < links.size(); ++i) {
        X509* certificate = links[i].certificate.x509();
        if (!withinValidity(certificate)) {
            faults |= NOT_TIME_VALID;
        }
        // Each link is checked with the next link's key, so the last link is skipped here and
        // judged on its own below.
        if (i + 1 < links.size() && !signedBy(links[i].certificate, links[i + 1].certificate)) {
            faults |= NOT_SIGNATURE_VALID;
        }
    }
    const ChainLink& last = links.back();
    if (!last.certificate.isSelfSigned()) {
        faults |= PARTIAL_CHAIN;
    } else {
        if (!signedBy(last.certificate, last.certificate)) {
            faults |= NOT_SIGNATURE_VALID;
        }
        if (!last.trustedCa) {
            faults |= UNTRUSTED_ROOT;
        }
    }
    // Only no fault or a single known bit has a status of its own: NOT_TIME_VALID | PARTIAL_CHAIN
    // (0x10001), or an untrusted root alone, falls to PLATFORM_FAILURE.
    switch (faults) {
    case 0: return CertificateChain::COMPLETE;
    case NOT_TIME_VALID: return CertificateChain::OUT_OF_VALIDITY;
    case PARTIAL_CHAIN: return CertificateChain::INCOMPLETE;
    default: return CertificateChain::PLATFORM_FAILURE;
    }
}

} // namespace quolen::sign
