// Values that cross the repository interface: category flags, key references, chains.
#pragma once

#include "sign/DigitalCertificate.hpp"
#include "sign/RsaPublicKey.hpp"

#include <list>
#include <memory>

namespace quolen::sign {

/// Certificate categories selected by enumeration (a certificate passes when it
/// belongs to at least one selected category).
constexpr unsigned long FILTER_OWN = 0x01;
constexpr unsigned long FILTER_OTHERS = 0x02;
constexpr unsigned long FILTER_END_ENTITY = 0x0F; ///< any of the end-entity bits
constexpr unsigned long FILTER_ISSUING_CA = 0x10;
constexpr unsigned long FILTER_INTERMEDIATE_CA = 0x20;
constexpr unsigned long FILTER_ROOT_CA = 0x40;
constexpr unsigned long FILTER_ANY_CA = 0xF0;
constexpr unsigned long FILTER_ALL = 0xFF;

/// True when the certificate belongs to at least one category selected in flags.
bool matchesCategories(const DigitalCertificate& certificate, unsigned long flags);

/// A private key inside one repository: an EVP_PKEY (files), a PKCS#11 object
/// handle as unsigned long (tokens), a platform key reference (stores). Only the
/// repository that made it can use it; empty means no key.
using PrivateKeyRef = std::shared_ptr<void>;

struct KeyPair {
    RsaPublicKey publicKey;
    PrivateKeyRef privateKey;
};

struct CertificateChain {
    static constexpr int COMPLETE = 0;      ///< ends in a self-signed certificate
    static constexpr int INCOMPLETE = 1;    ///< an issuer was not found
    static constexpr int OUT_OF_VALIDITY = 2;
    static constexpr int PLATFORM_FAILURE = 999;

    int status = COMPLETE;
    /// From the certificate asked about towards the root.
    std::list<DigitalCertificate> certificates;
};

} // namespace quolen::sign
