// The category filter that every repository's enumeration applies.
#include "sign/RepositoryTypes.hpp"

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace quolen::sign {

bool matchesCategories(const DigitalCertificate& certificate, unsigned long flags)
{
    if ((flags & FILTER_END_ENTITY) != 0 && certificate.isEndEntity()) {
        return true;
    }
    if ((flags & FILTER_ROOT_CA) != 0 && certificate.isSelfSigned()) {
        return true;
    }
    if ((flags & FILTER_ISSUING_CA) != 0 && certificate.isIssuingCa()) {
        return true;
    }
    if ((flags & FILTER_INTERMEDIATE_CA) != 0 && !certificate.isEndEntity()) {
        // isEndEntity ran the CA check, which filled the cached self-signed flag.
        const bool selfSignedFlag = (X509_get_extension_flags(certificate.x509()) & EXFLAG_SS) != 0;
        return !selfSignedFlag && allowsSubordinateCa(certificate.x509());
    }
    return false;
}

} // namespace quolen::sign
