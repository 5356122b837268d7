// The status of a certificate chain as the store repository reports it: validity times,
// missing issuers, signatures and the trust of the root, with no usage judged.
#pragma once

#include "sign/DigitalCertificate.hpp"

#include <vector>

namespace quolen::sign {

/// One certificate of a chain and whether the store trusts it as a CA.
struct ChainLink {
    DigitalCertificate certificate;
    bool trustedCa = false;
};

/// Whether issuer's public key verifies the signature of certificate (OpenSSL's error queue left empty).
bool signedBy(const DigitalCertificate& certificate, const DigitalCertificate& issuer);

/**
 * Judges a chain (the certificate first, towards its root): 0 when every element is within
 * its validity, each signature verifies with the next element's key and the chain ends in a
 * trusted self-signed root; 2 when the only fault is validity; 1 when the only fault is a
 * missing issuer; 999 for any other fault or combination of faults, or no chain.
 */
int storeChainStatus(const std::vector<ChainLink>& links);

} // namespace quolen::sign
